#include "deck/live_clock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace msg = nv::msg;

using nv::deck::ClockSample;
using nv::deck::LiveClock;
using nv::deck::next_frame_change_ns;

namespace {

constexpr std::int64_t kNs = 1'000'000'000;

// From `at` seconds on the live deck plays at `speed` (0 = stopped), from `to` when given (a seek,
// or the position of a deck that just became live).
struct Change {
    double at;
    std::optional<double> to;
    double speed;
    std::uint8_t deck = 1;
};

struct Scenario {
    std::string name;
    double fps;
    double hz;         // position reports per second
    double jitter_ms;  // each report arrives up to this much early or late
    double pitch;
    double seconds;
    double start;  // position at 0 s
    std::vector<Change> changes;
};

struct Truth {
    double position;
    double speed;
    std::uint8_t deck;
};

Truth truth_at(const Scenario& sc, double t) {
    Truth now{sc.start, sc.pitch, 1};
    double since = 0.0;
    for (const auto& c : sc.changes) {
        if (c.at > t) break;
        now.position = c.to ? *c.to : now.position + now.speed * (c.at - since);
        now.speed = c.speed;
        now.deck = c.deck;
        since = c.at;
    }
    now.position += now.speed * (t - since);
    return now;
}

std::int64_t frame_of(double position, double fps) { return std::max<std::int64_t>(std::floor(position * fps), 0); }

struct Report {
    std::int64_t arrival_ns;
    double nominal;  // the instant the position belongs to
};

struct Window {
    std::int64_t from, to;
    int allowed_jumps;
};

std::int64_t ns(double seconds) { return std::llround(seconds * 1e9); }

// Runs a scenario with a reading every 0.5 ms and checks what a timecode receiver would see.
void run(const Scenario& sc) {
    SCOPED_TRACE(sc.name);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-sc.jitter_ms, sc.jitter_ms);
    std::vector<Report> reports;
    for (int k = 1; k / sc.hz <= sc.seconds; ++k) {
        const double nominal = k / sc.hz;
        reports.push_back({ns(nominal + jitter(rng) * 1e-3), nominal});
    }
    auto first_arrival_after = [&](double t) {
        for (const auto& r : reports)
            if (r.nominal >= t) return r.arrival_ns;
        return ns(sc.seconds);
    };

    // Where frames may not follow one by one: the start, and every change until it has been reported.
    std::vector<Window> windows{{0, reports.at(2).arrival_ns, 3}};
    for (std::size_t i = 0; i < sc.changes.size(); ++i) {
        const auto& c = sc.changes[i];
        if (c.speed == 0.0) continue;
        const bool resume = i > 0 && sc.changes[i - 1].speed == 0.0;
        const double from = resume ? sc.changes[i - 1].at : c.at;
        // A turn shows once the deck has moved 2 frames the other way; the line stands meanwhile.
        const bool turn = c.speed * truth_at(sc, c.at - 1e-6).speed < 0.0;
        windows.push_back({ns(from), first_arrival_after(c.at + (turn ? 2.0 / sc.fps : 0.0)), resume ? 3 : 1});
    }
    const std::int64_t step = 500'000;
    auto window_of = [&](std::int64_t t) -> Window* {
        for (auto& w : windows)
            if (w.from <= t && t < w.to + step) return &w;
        return nullptr;
    };

    LiveClock clock;
    std::size_t next = 0;
    std::optional<std::int64_t> shown;
    std::vector<int> jumps(windows.size(), 0);
    double last_report = 0.0;
    for (std::int64_t t = 0; t <= ns(sc.seconds); t += step) {
        while (next < reports.size() && reports[next].arrival_ns <= t) {
            const auto truth = truth_at(sc, reports[next].nominal);
            const bool moved = truth.position != last_report;
            last_report = truth.position;
            clock.update(ClockSample{reports[next].arrival_ns, truth.position, sc.pitch, sc.fps, truth.deck, true, true,
                                     moved ? (truth.speed > 0 ? 1 : -1) : 0});
            ++next;
        }
        const auto& line = clock.line();
        const std::int64_t frame = msg::frame_at(line, t);
        const auto truth = truth_at(sc, t * 1e-9);
        Window* w = window_of(t);
        if (shown && frame != *shown) {
            const std::int64_t expected = *shown + (truth.speed < 0 ? -1 : 1);
            if (!w) {
                ASSERT_EQ(frame, expected) << "skipped or repeated at " << t * 1e-9 << " s";
            } else if (std::abs(frame - *shown) != 1) {
                ++jumps[w - windows.data()];
            }
        }
        shown = frame;
        if (!w && truth.speed != 0.0) {
            ASSERT_LE(std::abs(frame - frame_of(truth.position, sc.fps)), 1) << "off the playhead at " << t * 1e-9;
        }
    }
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_LE(jumps[i], windows[i].allowed_jumps) << "window from " << windows[i].from * 1e-9 << " s";
}

// The stop window on its own: no run-on past what was shown when the first repeated position
// arrived, at most about one update interval past the stop, then frozen exactly at the stop.
void run_stop(const Scenario& sc) {
    SCOPED_TRACE(sc.name);
    ASSERT_EQ(sc.changes.size(), 2u);
    const double stop_at = sc.changes[0].at;
    const double resume_at = sc.changes[1].at;
    const auto stop_frame = frame_of(truth_at(sc, stop_at).position, sc.fps);
    const double interval = 1.0 / sc.hz;

    LiveClock clock;
    double first_repeat = -1.0;
    double frozen_from = -1.0;
    int repeats = 0;
    std::int64_t shown_at_repeat = -1;
    std::int64_t max_frame = 0;
    double last = -1.0;
    for (int k = 1; k / sc.hz < resume_at; ++k) {
        const double t = k / sc.hz;
        const double position = truth_at(sc, t).position;
        if (position == last) {
            if (first_repeat < 0) first_repeat = t;
            // Two repeated reports, or 250 ms of them: frozen at the stop from this report on.
            if (++repeats == 2 || t - (first_repeat - interval) >= 0.25 - 1e-9)
                if (frozen_from < 0) frozen_from = t;
        }
        last = position;
        clock.update(ClockSample{ns(t), position, sc.pitch, sc.fps, 1, true, true, 1});
        // Readings until the next report.
        for (double r = t; r < t + interval; r += 0.0005) {
            const auto frame = msg::frame_at(clock.line(), ns(r));
            if (r < stop_at) continue;
            max_frame = std::max(max_frame, frame);
            if (first_repeat >= 0 && shown_at_repeat < 0) shown_at_repeat = frame;
            if (first_repeat >= 0) {
                ASSERT_LE(frame, shown_at_repeat) << "ran on at " << r;
            }
            if (frozen_from >= 0) {
                ASSERT_EQ(frame, stop_frame) << "not frozen at the stop at " << r;
            }
        }
    }
    EXPECT_GT(frozen_from, 0.0);
    EXPECT_LE(frozen_from - (first_repeat - interval), std::max(2 * interval, 0.25) + 1e-6);
    EXPECT_FALSE(clock.line().running);
    EXPECT_EQ(clock.line().rate, 0.0);
    EXPECT_LE(max_frame, stop_frame + static_cast<std::int64_t>(std::ceil(1.5 * interval * sc.pitch * sc.fps)));
}

}  // namespace

TEST(LiveClock, FramesFollowOneByOneAtEveryRateAndPitch) {
    const std::vector<Scenario> table{
        {"25 fps, 30 Hz", 25.0, 30.0, 0.0, 1.0, 20.0, 10.0, {}},
        {"30 fps, 100 Hz, ±3 ms", 30.0, 100.0, 3.0, 1.0, 20.0, 10.0, {}},
        {"29.97 fps, 10 Hz, a minute", 29.97, 10.0, 0.0, 1.0, 61.0, 30.0, {}},
        {"29.97 fps, 10 Hz, ±3 ms", 29.97, 10.0, 3.0, 1.0, 20.0, 0.0, {}},
        {"24 fps, 60 Hz, ±3 ms", 24.0, 60.0, 3.0, 1.0, 20.0, 0.0, {}},
        {"25 fps, pitch 1.08", 25.0, 30.0, 0.0, 1.08, 20.0, 10.0, {}},
        {"25 fps, 100 Hz, pitch 0.92, ±3 ms", 25.0, 100.0, 3.0, 0.92, 20.0, 10.0, {}},
        {"seeks +30 s and -10 s", 30.0, 30.0, 3.0, 1.0, 20.0, 10.0, {{5.013, 45.0, 1.0}, {12.51, 42.52, 1.0}}},
        {"seeks at 10 Hz", 29.97, 10.0, 0.0, 1.0, 20.0, 10.0, {{5.013, 45.0, 1.0}, {12.51, 42.52, 1.0}}},
        {"stop 2 s and resume",
         25.0,
         30.0,
         0.0,
         1.0,
         12.0,
         10.0,
         {{4.02, std::nullopt, 0.0}, {6.02, std::nullopt, 1.0}}},
        {"stop at 100 Hz, ±3 ms",
         30.0,
         100.0,
         3.0,
         1.0,
         12.0,
         10.0,
         {{4.02, std::nullopt, 0.0}, {6.02, std::nullopt, 1.0}}},
        {"stop at 10 Hz", 29.97, 10.0, 0.0, 1.0, 12.0, 10.0, {{4.02, std::nullopt, 0.0}, {6.02, std::nullopt, 1.0}}},
        {"new live deck", 25.0, 30.0, 0.0, 1.0, 10.0, 10.0, {{4.01, 95.3, 1.0, 2}}},
        {"reverse play", 25.0, 30.0, 0.0, 1.0, 12.0, 10.0, {{5.01, std::nullopt, -1.0}, {8.01, std::nullopt, 1.0}}},
        {"reverse play at 100 Hz, ±3 ms",
         30.0,
         100.0,
         3.0,
         1.0,
         12.0,
         10.0,
         {{5.01, std::nullopt, -1.0}, {8.01, std::nullopt, 1.0}}},
    };
    for (const auto& sc : table) run(sc);
}

TEST(LiveClock, StopFreezesAtTheStopWithoutRunOn) {
    const std::vector<Scenario> table{
        {"25 fps, 30 Hz", 25.0, 30.0, 0.0, 1.0, 0, 10.0, {{4.02, std::nullopt, 0.0}, {6.02, std::nullopt, 1.0}}},
        {"30 fps, 100 Hz", 30.0, 100.0, 0.0, 1.0, 0, 10.0, {{4.005, std::nullopt, 0.0}, {6.02, std::nullopt, 1.0}}},
        {"29.97 fps, 10 Hz", 29.97, 10.0, 0.0, 1.0, 0, 10.0, {{4.02, std::nullopt, 0.0}, {6.02, std::nullopt, 1.0}}},
        {"25 fps, 3 Hz", 25.0, 3.0, 0.0, 1.0, 0, 10.0, {{4.02, std::nullopt, 0.0}, {6.02, std::nullopt, 1.0}}},
        {"25 fps, pitch 1.08", 25.0, 30.0, 0.0, 1.08, 0, 10.0, {{4.02, std::nullopt, 0.0}, {6.02, std::nullopt, 1.0}}},
    };
    for (const auto& sc : table) run_stop(sc);
}

TEST(LiveClock, SeekShowsAtOnceAsOneJump) {
    LiveClock clock;
    const double fps = 30.0;
    double t = 0.0;
    std::uint32_t epoch = 0;
    for (double p = 10.0; p < 12.0; p += 1.0 / 30, t += 1.0 / 30)
        epoch = clock.update({ns(t), p, 1.0, fps, 1, true}).epoch;
    for (double target : {42.0, 32.0, 31.5}) {
        const auto& line = clock.update({ns(t), target, 1.0, fps, 1, true});
        EXPECT_EQ(line.epoch, epoch + 1) << target;
        epoch = line.epoch;
        EXPECT_EQ(msg::frame_at(line, ns(t)), frame_of(target, fps));
        EXPECT_TRUE(line.running);
        t += 1.0 / 30;
        clock.update({ns(t), target + 1.0 / 30, 1.0, fps, 1, true});
        t += 1.0 / 30;
    }
}

TEST(LiveClock, SmallErrorsSlewWithoutStepOrReversal) {
    LiveClock clock;
    const double fps = 25.0;
    clock.update({0, 10.0, 1.0, fps, 1, true, true, 1});
    clock.update({ns(0.04), 10.04, 1.0, fps, 1, true});
    const auto epoch = clock.line().epoch;
    // 1.5 frames behind, then 1.5 frames ahead of the line: both worked off, no step, no jump.
    for (double error : {-0.06, 0.06}) {
        const std::int64_t now = clock.line().anchor_ns + ns(0.04);
        const double before = msg::position_at(clock.line(), now);
        const auto& line = clock.update({now, before + error, 1.0, fps, 1, true});
        EXPECT_EQ(line.epoch, epoch);
        EXPECT_DOUBLE_EQ(msg::position_at(line, now), before);
        EXPECT_GE(line.slew_rate, 0.0);
        EXPECT_EQ(line.rate, 1.0);
        EXPECT_NEAR(line.slew_rate, 1.0 + error / ((line.slew_end_ns - now) * 1e-9), 1e-6);
    }
}

TEST(LiveClock, LiveDeckChangesAndOtherSteps) {
    LiveClock clock;
    // No live deck: not running, frame 0.
    auto line = clock.update({0, 55.0, 1.0, 25.0, 0, true});
    EXPECT_FALSE(line.running);
    EXPECT_EQ(line.live_deck, 0);

    line = clock.update({ns(0.1), 10.0, 1.0, 25.0, 1, true, true, 1});
    EXPECT_TRUE(line.running);
    EXPECT_EQ(line.live_deck, 1);
    const auto epoch = line.epoch;
    // A step without news of the live deck (another deck's event) is no repeat: no stop.
    for (int i = 1; i <= 5; ++i) line = clock.update({ns(0.1 + 0.002 * i), 10.0, 1.0, 25.0, 1, false, false});
    EXPECT_TRUE(line.running);
    EXPECT_EQ(line.epoch, epoch);
    EXPECT_FALSE(line.on_air);  // on air follows every step

    // A new live deck is a jump; one not seen playing stands still until it moves.
    line = clock.update({ns(0.2), 80.0, 1.0, 25.0, 2, true, true, 0});
    EXPECT_EQ(line.epoch, epoch + 1);
    EXPECT_EQ(line.live_deck, 2);
    EXPECT_FALSE(line.running);
    EXPECT_EQ(line.anchor_position, 80.0);
    line = clock.update({ns(0.24), 80.04, 1.0, 25.0, 2, true});
    EXPECT_EQ(line.epoch, epoch + 2);  // the start
    EXPECT_TRUE(line.running);

    // A live deck without any report: stands where the line was.
    const double here = msg::position_at(line, ns(0.25));
    line = clock.update({ns(0.25), 80.04, 1.0, 25.0, 3, true, false});
    EXPECT_FALSE(line.running);
    EXPECT_DOUBLE_EQ(line.anchor_position, here);
    line = clock.update({ns(0.3), 0.0, 1.0, 25.0, 0, true});
    EXPECT_FALSE(line.running);
    EXPECT_EQ(line.live_deck, 0);
}

TEST(LiveClock, SeekWhileStoppedStaysStopped) {
    LiveClock clock;
    double t = 0.0;
    for (int i = 0; i < 5; ++i, t += 0.04) clock.update({ns(t), 10.0, 1.0, 25.0, 1, true});
    EXPECT_FALSE(clock.line().running);
    const auto& line = clock.update({ns(t), 70.0, 1.0, 25.0, 1, true});
    EXPECT_FALSE(line.running);
    EXPECT_EQ(msg::frame_at(line, ns(t + 1.0)), frame_of(70.0, 25.0));
}

// A report with pitch 0 is the sender's word for a stop: frozen at that report's position at once,
// a seek with it too; reports that repeat it change nothing; the next move with a pitch starts.
TEST(LiveClock, PitchZeroFreezesAtTheReportedPositionAtOnce) {
    struct Case {
        const char* name;
        double stop_position;  // reported with pitch 0 one interval after the last moving report
    };
    const Case cases[] = {
        {"where it played to", 11.02},
        {"short of the line's run-on", 11.0},
        {"a seek with the stop", 70.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveClock clock;
        double t = 0.0;
        for (double p = 10.0; t < 1.0; p += 1.0 / 30, t += 1.0 / 30) clock.update({ns(t), p, 1.0, 25.0, 1, true, true, 1});
        const auto epoch = clock.line().epoch;
        auto line = clock.update({ns(t), c.stop_position, 0.0, 25.0, 1, true, true, 1});
        EXPECT_FALSE(line.running);
        EXPECT_EQ(line.rate, 0.0);
        EXPECT_EQ(line.epoch, epoch + 1);
        for (double r : {0.0, 0.02, 0.5, 3.0})
            EXPECT_EQ(msg::frame_at(line, ns(t + r)), frame_of(c.stop_position, 25.0)) << r;
        // The sender goes on reporting the stop: nothing changes.
        for (int i = 1; i <= 3; ++i) line = clock.update({ns(t + i / 30.0), c.stop_position, 0.0, 25.0, 1, true});
        EXPECT_EQ(line.epoch, epoch + 1);
        // Playing again.
        line = clock.update({ns(t + 4 / 30.0), c.stop_position + 1.0 / 30, 1.0, 25.0, 1, true});
        EXPECT_TRUE(line.running);
        EXPECT_EQ(line.rate, 1.0);
    }
    // Stopped (repeats), then moved with pitch 0: the new position, still stopped.
    LiveClock clock;
    for (int i = 0; i < 5; ++i) clock.update({ns(i * 0.04), 10.0, 1.0, 25.0, 1, true});
    const auto& line = clock.update({ns(0.2), 10.04, 0.0, 25.0, 1, true});
    EXPECT_FALSE(line.running);
    EXPECT_EQ(msg::frame_at(line, ns(1.0)), frame_of(10.04, 25.0));
}

TEST(LiveClock, PredictionHoldsAfterTheLastReport) {
    LiveClock clock;
    double t = 0.0;
    for (double p = 10.0; t < 1.0; p += 0.1, t += 0.1) clock.update({ns(t), p, 1.0, 25.0, 1, true});
    EXPECT_NEAR(clock.update_interval_ns(), 100'000'000, 1'000);
    const auto& line = clock.line();
    // 1.5 update intervals, then the line stands.
    EXPECT_NEAR(line.hold_ns - line.anchor_ns, 150'000'000, 10'000);
    EXPECT_NEAR(msg::position_at(line, line.anchor_ns + ns(5.0)), line.anchor_position + 0.15, 1e-4);

    // At 100 Hz at least one frame; a slow sender at most 250 ms.
    LiveClock fast, slow;
    for (int i = 0; i < 20; ++i) {
        fast.update({ns(i * 0.01), 10.0 + i * 0.01, 1.0, 25.0, 1, true});
        slow.update({ns(i * 0.5), 10.0 + i * 0.5, 1.0, 25.0, 1, true});
    }
    EXPECT_NEAR(fast.line().hold_ns - fast.line().anchor_ns, 40'000'000, 10'000);
    EXPECT_NEAR(slow.line().hold_ns - slow.line().anchor_ns, 250'000'000, 10'000);
}

TEST(LiveClock, NextFrameChangeFollowsSlewRateAndHold) {
    msg::ClockLine line;
    line.anchor_ns = kNs;
    line.anchor_position = 10.0;  // frame 250 at 25 fps
    line.slew_rate = 0.5;
    line.slew_end_ns = kNs + ns(0.02);
    line.rate = 1.0;
    line.hold_ns = kNs + ns(0.2);
    line.frame_rate = 25.0;
    line.running = true;
    // 0.01 s of timecode in the slew (20 ms), the other 0.03 s at rate 1: frame 251 at 50 ms.
    auto edge = next_frame_change_ns(line, kNs);
    ASSERT_TRUE(edge);
    EXPECT_NEAR(*edge - kNs, 50'000'000, 2'000);
    EXPECT_EQ(msg::frame_at(line, *edge), 251);
    EXPECT_EQ(msg::frame_at(line, *edge - 2'000), 250);
    // Past the hold nothing changes.
    EXPECT_FALSE(next_frame_change_ns(line, kNs + ns(0.2)));
    line.hold_ns = kNs + ns(0.04);
    EXPECT_FALSE(next_frame_change_ns(line, kNs));
    // Backwards: the frame changes on falling below its own edge; frame 0 never changes.
    line = msg::ClockLine{kNs, 10.02, -1.0, kNs, -1.0, kNs + ns(1.0), 25.0, 1, 1, true, true};
    edge = next_frame_change_ns(line, kNs);
    ASSERT_TRUE(edge);
    EXPECT_NEAR(*edge - kNs, 20'000'000, 2'000);
    EXPECT_EQ(msg::frame_at(line, *edge), 249);
    line.anchor_position = 0.02;
    EXPECT_FALSE(next_frame_change_ns(line, kNs));
    line.rate = line.slew_rate = 0.0;
    EXPECT_FALSE(next_frame_change_ns(line, kNs));
}
