#include "core/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace nv::log {
namespace {

using namespace std::chrono_literals;

TEST(EscapeControl, CutsOutsideTextAtTheLimitOnACharacterBoundary) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string a199(199, 'a');
    const Case cases[] = {
        {"plain", "plain"},
        {"a\nb\x1b", "a\\nb\\x1b"},
        {std::string(200, 'a'), std::string(200, 'a')},
        {std::string(300, 'a'), std::string(200, 'a') + "\u2026(+100 bytes)"},
        // The escape is what counts: 50 escapes of four bytes fill the line.
        {std::string(60, '\x01'),
         [] {
             std::string s;
             for (int i = 0; i < 50; ++i) s += "\\x01";
             return s + "\u2026(+10 bytes)";
         }()},
        // A two-byte character that would straddle the limit is left out whole.
        {a199 + "\xc3\xa9" + "zz", a199 + "\u2026(+4 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_control(c.in), c.out) << c.in.size();
    EXPECT_EQ(escape_control(std::string(300, 'a'), 1000), std::string(300, 'a'));
}

TEST(JoinCapped, StopsAtTheLimitAndCountsTheRest) {
    EXPECT_EQ(join_capped(std::vector<double>{1, 2.5}), "1, 2.5");
    EXPECT_EQ(join_capped(std::vector<double>{}), "");
    const std::vector<double> many(40'000, 0.30000000000000004);
    const std::string joined = join_capped(many);
    EXPECT_LT(joined.size(), 260u);
    EXPECT_TRUE(joined.ends_with("values)")) << joined;
    EXPECT_TRUE(joined.starts_with("0.30000000000000004, 0.30000000000000004")) << joined;
}

TEST(RateLimit, LetsOneLinePerIntervalThroughAndCountsTheRest) {
    RateLimit limit(10s);
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_EQ(limit.admit(t0), std::optional<std::uint64_t>(0));
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(limit.admit(t0 + i * 1s));
    EXPECT_EQ(limit.admit(t0 + 10s), std::optional<std::uint64_t>(5));
    EXPECT_FALSE(limit.admit(t0 + 11s));
    EXPECT_EQ(limit.admit(t0 + 25s), std::optional<std::uint64_t>(1));
    EXPECT_EQ(limit.admit(t0 + 40s), std::optional<std::uint64_t>(0));
    EXPECT_EQ(held_note(0), "");
    EXPECT_EQ(held_note(5), " (5 similar lines suppressed)");
}

TEST(SiteLimits, LetsABurstThroughThenOneLinePerIntervalAndCountsTheRest) {
    SiteLimits limits(10s, 5);
    static const char file[] = "here.cpp";
    const SiteLimits::Site here{file, 7};
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(limits.admit(here, t0), std::optional<std::uint64_t>(0)) << i;
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(limits.admit(here, t0 + 1s));
    // Another line of the same file, and the same line of another file, have budgets of their own.
    static const char other_file[] = "there.cpp";
    EXPECT_TRUE(limits.admit({file, 8}, t0 + 1s));
    EXPECT_TRUE(limits.admit({other_file, 7}, t0 + 1s));
    EXPECT_FALSE(limits.admit(here, t0 + 9s));
    EXPECT_EQ(limits.admit(here, t0 + 10s), std::optional<std::uint64_t>(101));
    EXPECT_FALSE(limits.admit(here, t0 + 19s));
    EXPECT_EQ(limits.admit(here, t0 + 20s), std::optional<std::uint64_t>(1));
    // A quiet place gets its whole burst back.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(limits.admit(here, t0 + 2min), std::optional<std::uint64_t>(0)) << i;
    EXPECT_FALSE(limits.admit(here, t0 + 2min));
    limits.reset();
    EXPECT_TRUE(limits.admit(here, t0 + 2min));
}

TEST(SiteLimits, PlacesBeyondTheTableShareOneLimitedEntry) {
    SiteLimits limits(10s, 5);
    static const char file[] = "many.cpp";
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    // Every place gets its burst while the table has room; what follows shares the overflow entry.
    std::size_t through = 0;
    const std::uint32_t places = SiteLimits::kSlots * 2;
    for (std::uint32_t line = 1; line <= places; ++line)
        for (int i = 0; i < 6; ++i) through += limits.admit({file, line}, t0).has_value();
    EXPECT_LE(through, SiteLimits::kSlots * 5 + 5);
    EXPECT_GE(through, SiteLimits::kSlots * 5 / 2);
    // A line too long to key and a null file name are limited the same way.
    EXPECT_FALSE(limits.admit({file, 1u << 20}, t0));
    EXPECT_FALSE(limits.admit({nullptr, 1}, t0));
}

TEST(SiteLimits, ThreadsAtOnePlaceGetOneBurstAndEveryHeldLineIsCounted) {
    SiteLimits limits(10s, 5);
    static const char file[] = "busy.cpp";
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    std::atomic<std::uint64_t> through{0}, counted{0};
    std::vector<std::thread> threads;
    constexpr int kThreads = 8, kCalls = 50'000;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i)
                if (auto held = limits.admit({file, 1}, t0)) {
                    through.fetch_add(1);
                    counted.fetch_add(*held);
                }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(through.load(), 5u);
    const auto next = limits.admit({file, 1}, t0 + 10s);
    ASSERT_TRUE(next);
    EXPECT_EQ(counted.load() + *next, std::uint64_t{kThreads} * kCalls - 5);
}

TEST(LogFrontEnd, EachPlaceIsLimitedAndItsNextLineSaysHowManyWereHeld) {
    ScopedCapture capture(Level::Trace);
    for (int i = 0; i < 1000; ++i) info("NembraViewer3::test", "line {}", i);
    for (int i = 0; i < 1000; ++i) write(Level::Error, "NembraViewer3::test", "written " + std::to_string(i));
    const auto events = capture.events();
    constexpr std::size_t kBurst = kSiteBurst;
    ASSERT_EQ(events.size(), 2 * kBurst);
    EXPECT_EQ(events[0].message, "line 0");
    EXPECT_EQ(events[kBurst - 1].message, "line " + std::to_string(kBurst - 1));
    EXPECT_EQ(events[kBurst].message, "written 0");
    EXPECT_EQ(events[kBurst].level, Level::Error);
    EXPECT_NE(events[0].where.line(), events[kBurst].where.line());
    EXPECT_STREQ(events[0].where.file_name(), __FILE__);
    // Through the limit's own table, the place's next line carries the count.
    const auto held = site_limits().admit(events[0].where, std::chrono::steady_clock::now() + kSiteInterval);
    EXPECT_EQ(held, std::optional<std::uint64_t>(1000 - kBurst));
}

}  // namespace
}  // namespace nv::log

namespace nv::log {
namespace {

using namespace std::chrono_literals;

// Every order of a few events at one place logging for three subjects, against what the limit
// promises: a subject quiet for its whole budget's time always gets its line; no subject passes
// its own budget; at any instant the place lets through at most its burst plus one line per
// subject (its bytes bounded accordingly); and every held line is counted on its own subject.
TEST(SiteLimits, EveryOrderOfEventsKeepsEachSubjectsFirstLineAndTheBoundsInBytes) {
    constexpr std::uint32_t kBurst = 2;
    constexpr auto kInterval = 10s;
    constexpr int kSubjects = 3, kLength = 6;
    const std::chrono::steady_clock::duration steps[] = {0s, 5s, 20s};
    constexpr int kKinds = kSubjects * 3;
    static const char file[] = "walk.cpp";
    const std::string text = "Lua error (cue 12): " + std::string(80, 'e');
    std::size_t walks = 0, refused_lines = 0;
    int walk_count = 1;
    for (int i = 0; i < kLength; ++i) walk_count *= kKinds;
    for (int code = 0; code < walk_count; ++code) {
        SiteLimits limits(kInterval, kBurst, 64);
        struct Line {
            int subject;
            std::chrono::steady_clock::time_point at;
            std::size_t bytes;
        };
        std::vector<Line> through;
        std::uint64_t refused[kSubjects] = {}, reported[kSubjects] = {};
        auto t = std::chrono::steady_clock::time_point{} + 1h;
        for (int i = 0, rest = code; i < kLength; ++i, rest /= kKinds) {
            const int subject = rest % kKinds % kSubjects;
            t += steps[rest % kKinds / kSubjects];
            std::optional<std::chrono::steady_clock::time_point> last;
            for (const auto& l : through)
                if (l.subject == subject) last = l.at;
            const auto held = limits.admit({file, 3}, Subject::id(subject), t);
            if (!last || t - *last >= kBurst * kInterval) {
                ASSERT_TRUE(held) << "walk " << code << " step " << i;
            }
            if (!held) {
                ++refused[subject];
                continue;
            }
            reported[subject] += *held;
            through.push_back({subject, t, text.size() + held_note(*held).size()});
            // Every window that ends here, per subject and for the place.
            for (const auto& from : through) {
                const double intervals = std::chrono::duration<double>(t - from.at) / kInterval;
                std::size_t own = 0, all = 0, bytes = 0;
                for (const auto& l : through) {
                    if (l.at < from.at) continue;
                    ++all;
                    bytes += l.bytes;
                    own += l.subject == subject;
                }
                EXPECT_LE(own, kBurst + intervals) << "walk " << code;
                const double place_lines = kBurst + intervals + kSubjects * (1 + intervals);
                EXPECT_LE(all, place_lines) << "walk " << code;
                EXPECT_LE(bytes, place_lines * (text.size() + held_note(kLength).size())) << "walk " << code;
            }
        }
        for (int s = 0; s < kSubjects; ++s) {
            const auto last = limits.admit({file, 3}, Subject::id(s), t + 1h);
            ASSERT_TRUE(last);
            EXPECT_EQ(reported[s] + *last, refused[s]) << "walk " << code << " subject " << s;
            refused_lines += refused[s];
        }
        ++walks;
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(walks, 531'441u);
    EXPECT_GT(refused_lines, 0u);
}

TEST(SiteLimits, OnePlaceFloodingForManySubjectsLetsEachFirstLineAndItsBurstThrough) {
    SiteLimits limits(10s, 10);
    static const char file[] = "cues.cpp";
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    std::vector<int> through(1000);
    for (int round = 0; round < 20; ++round)
        for (int cue = 0; cue < 1000; ++cue) through[cue] += limits.admit({file, 21}, Subject::id(cue), t0).has_value();
    int total = 0;
    for (int cue = 0; cue < 1000; ++cue) {
        EXPECT_GE(through[cue], 1) << cue;
        total += through[cue];
    }
    EXPECT_LE(total, 1000 + 10);
    // A subject's own lines and the place's: the same cue's next line, once the burst is back,
    // says how many of its own were held.
    EXPECT_EQ(limits.admit({file, 21}, Subject::id(7), t0 + 2min), std::optional<std::uint64_t>(19));
    // A subject new to the flood, and the place's other lines, are not hidden by it.
    EXPECT_TRUE(limits.admit({file, 21}, Subject::id(5000), t0 + 1s));
    EXPECT_TRUE(limits.admit({file, 22}, t0 + 1s));
}

TEST(SiteLimits, AFullTableLendsEntriesWhoseBudgetIsFullAgain) {
    SiteLimits limits(10s, 1, 4);
    static const char file[] = "full.cpp";
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    // Four entries for eight subjects and their place: what finds none shares the overflow entry.
    int through = 0;
    for (int s = 0; s < 8; ++s) through += limits.admit({file, 1}, Subject::id(s), t0).has_value();
    EXPECT_LT(through, 8);
    EXPECT_GE(through, 2);
    // Once every budget is full again, new subjects take the entries over, each its first line.
    for (int s = 100; s < 108; ++s)
        EXPECT_TRUE(limits.admit({file, 1}, Subject::id(s), t0 + 1min + (s - 100) * 10s)) << s;
}

TEST(LineBound, ALongTextKeepsAFewKilobytesAndSaysHowManyBytesWentCut) {
    const std::string big(16 << 20, 'x');
    std::string line = big.substr(0, kMaxMessageBytes);
    cut_message(line, big.size());
    EXPECT_EQ(line, std::string(kMaxMessageBytes, 'x') + "\u2026 (" + std::to_string(big.size() - kMaxMessageBytes) +
                        " bytes cut)");
    // Counted escaped: control characters take four bytes each in the file.
    std::string controls(10'000, '\x01');
    cut_message(controls, controls.size());
    EXPECT_EQ(controls.substr(0, 5), "\x01\x01\x01\x01\x01");
    EXPECT_TRUE(controls.ends_with("\u2026 (8976 bytes cut)")) << controls.substr(controls.size() - 30);
    std::string shorter = "short";
    cut_message(shorter, shorter.size());
    EXPECT_EQ(shorter, "short");
    // Never inside a character.
    EXPECT_EQ(bounded_text("ab\xc3\xa9", 3), "ab\u2026 (2 bytes cut)");
    EXPECT_EQ(bounded_text("abc", 3), "abc");
}

TEST(LogFrontEnd, LinesAreCutToTheirBoundAndLimitedForEachSubject) {
    ScopedCapture capture;
    const std::string big(16 << 20, 'E');
    error("NembraViewer3::test", Subject::id(1), "Lua error (cue {}): {}", 1, big);
    write(Level::Error, "NembraViewer3::test", Subject::id(2), "written: " + big);
    for (int i = 0; i < 100; ++i) error("NembraViewer3::test", Subject::id(3), "flood {}", i);
    error("NembraViewer3::test", Subject::id(4), "first of four");
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 2 + kSiteBurst + 1);
    for (const auto& e : events) EXPECT_LT(e.message.size(), kMaxMessageBytes + 100);
    EXPECT_TRUE(events[0].message.ends_with(fmt::format("\u2026 ({} bytes cut)", big.size() + 19 - kMaxMessageBytes)));
    EXPECT_TRUE(events[1].message.starts_with("written: EEE"));
    EXPECT_EQ(events[2].subject, Subject::id(3));
    EXPECT_EQ(events.back().message, "first of four");
}

}  // namespace
}  // namespace nv::log
