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
