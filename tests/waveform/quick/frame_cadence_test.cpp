// When a window's next frame is due where nothing waits for the screen: frames keep one period
// apart on average, at the screen's rate, however the pacer's millisecond timer rounds or runs
// late, and frames that something else drew count for the slot they fall in without moving it.
// And how vsync is told from its absence.
#include "waveform/quick/frame_cadence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "waveform/quick/vsync_watch.h"

namespace nv::waveform::quick {
namespace {

constexpr std::int64_t P = 16'667;

struct Frames {
    double mean_us = 0;            // between frames
    std::int64_t shortest_us = 0;  // between two frames' ends
};

std::int64_t whole_ms(std::int64_t us) { return (us + 500) / 1000 * 1000; }

// A window whose frames start when the pacer's millisecond timer fires (late by up to `late_us`
// more, a busy thread), or as soon as the frame before ends, each frame `frame_us` long, or
// `long_us` every `long_every`th frame. A beat that finds the next frame not yet due waits again.
// Every `other_every`th slot something else draws a frame `other_early_us` before the slot's time
// (an expose) when the window is free then. 600 frames after 20 to settle.
struct Window {
    std::int64_t late_us = 0, frame_us = 2'000;
    int long_every = 0;
    std::int64_t long_us = 0;
    int other_every = 0;
    std::int64_t other_early_us = 0;
};

Frames run(const Window& w, std::int64_t period_us = P) {
    FrameCadence c;
    c.set_period(period_us);
    std::vector<std::int64_t> starts;
    std::int64_t start = 0, last_end = 0, shortest = std::numeric_limits<std::int64_t>::max();
    std::uint32_t seed = 1;
    for (int slot = 0; starts.size() < 621;) {
        c.frame_started(start);
        starts.push_back(start);
        const std::int64_t timer = start + whole_ms(c.delay_us(start)), due = c.next_frame_us;
        const bool long_one = w.long_every && starts.size() % w.long_every == 0;
        const std::int64_t end = start + (long_one ? w.long_us : w.frame_us);
        c.frame_ended(end);
        if (starts.size() > 21) shortest = std::min(shortest, end - last_end);
        last_end = end;
        seed = seed * 1103515245u + 12345u;
        std::int64_t next = std::max(timer + (w.late_us ? (seed >> 8) % w.late_us : 0), end);
        while (whole_ms(c.delay_us(next)) > 0) next += whole_ms(c.delay_us(next));
        if (w.other_every && ++slot % w.other_every == 0 && due - w.other_early_us >= end)
            next = std::min(next, due - w.other_early_us);
        start = next;
    }
    return {static_cast<double>(starts.back() - starts[20]) / 600.0, shortest};
}

TEST(FrameCadence, FramesComeOnePeriodApartWhateverTheTimerDoes) {
    struct Case {
        const char* name;
        Window window;
        bool on_time = true;  // the mean gap within 0.5 % of the period
    } cases[] = {
        {"a punctual timer, short frames", {}},
        {"frames of 14 ms", {.frame_us = 14'000}},
        {"a timer up to 1 ms late", {.late_us = 1'000, .frame_us = 5'000}},
        {"a busy thread: up to 4 ms late", {.late_us = 4'000, .frame_us = 7'000}},
        {"up to 4 ms late, frames of 12 ms", {.late_us = 4'000, .frame_us = 12'000}},
        // After a long frame the next, due at once, came a few ms after it.
        {"a frame of 22 ms in every 300", {.long_every = 300, .long_us = 22'000}},
        {"a frame of 14 ms in every 10", {.late_us = 1'000, .long_every = 10, .long_us = 14'000}},
        {"a frame of 30 ms in every 20", {.long_every = 20, .long_us = 30'000}, false},
        // Frames of another's before the slot's time moved the grid to themselves, each time
        // earlier: the window drew a few per cent fast.
        {"another's frame 3 ms before every third slot", {.late_us = 1'000, .other_every = 3, .other_early_us = 3'000}},
        {"another's frame 1.5 ms before every other slot",
         {.late_us = 1'000, .other_every = 2, .other_early_us = 1'500}},
        {"another's frame 6 ms before every fifth slot", {.late_us = 1'000, .other_every = 5, .other_early_us = 6'000}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Frames r = run(k.window);
        if (k.on_time) {
            EXPECT_NEAR(r.mean_us, static_cast<double>(P), P * 0.005);
        }
        EXPECT_GT(r.shortest_us, 7'000) << "a refresh drawn twice";
    }
    // A frame longer than the period: the next one right after it.
    EXPECT_NEAR(run({.frame_us = 20'000}).mean_us, 20'000.0, 200.0);
}

TEST(FrameCadence, FramesCountForTheSlotTheyFallIn) {
    struct Case {
        const char* name;
        std::int64_t second_frame_us;
        std::int64_t next_frame_us;
    } cases[] = {
        {"on time", P, 2 * P},
        {"a little late: the grid holds", P + 3'000, 2 * P},
        {"a little early: the grid holds", P - 800, 2 * P},
        {"well before the slot's time: the grid holds", P - 3'000, 2 * P},
        {"over half a period late: a new grid", P + P / 2 + 1, P + P / 2 + 1 + P},
        {"early in the slot, drawn for something else: the slot's frame is still due", 3'000, P},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FrameCadence c;
        c.frame_started(0);
        c.frame_started(k.second_frame_us);
        EXPECT_EQ(c.next_frame_us, k.next_frame_us);
    }
    FrameCadence c;
    EXPECT_EQ(c.delay_us(123), 0) << "no frame yet: at once";
    c.frame_started(0);
    EXPECT_EQ(c.delay_us(5'000), P - 5'000);
    EXPECT_EQ(c.delay_us(P + 1), 0) << "a frame that is due is never put off";
}

TEST(FrameCadence, TheScreensRefreshRateSetsThePeriod) {
    struct Case {
        double hz;
        std::int64_t period_us;
    } cases[] = {{60.0, 16'667},
                 {75.0, 13'333},
                 {120.0, 8'333},
                 {144.0, 6'944},
                 {59.94, 16'683},
                 // A screen that reports no usable rate counts as 60 Hz.
                 {0.0, 16'667},
                 {-1.0, 16'667},
                 {std::nan(""), 16'667},
                 {1e9, 16'667}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.hz << " Hz");
        EXPECT_EQ(period_for_refresh_rate(k.hz), k.period_us);
        if (k.hz < 60.0 || k.hz > 200.0) continue;
        // Frames keep the screen's period where nothing waits for it, the timer up to 1 ms late.
        const Frames r = run({.late_us = 1'000, .frame_us = 1'500}, k.period_us);
        EXPECT_NEAR(r.mean_us, static_cast<double>(k.period_us), k.period_us * 0.005);
        EXPECT_GT(r.shortest_us, k.period_us / 2);
    }
}

TEST(FrameCadence, AScreenChangeTakesTheNewPeriodFromTheLastFrame) {
    FrameCadence c;
    c.frame_started(0);
    ASSERT_EQ(c.next_frame_us, P);
    c.set_period(period_for_refresh_rate(144.0));  // the window moved to a 144 Hz screen
    EXPECT_EQ(c.next_frame_us, 6'944);
    EXPECT_EQ(c.delay_us(1'000), 6'944 - 1'000);
    c.frame_started(6'944);
    EXPECT_EQ(c.next_frame_us, 2 * 6'944);
    c.set_period(period_for_refresh_rate(60.0));  // and back
    EXPECT_EQ(c.next_frame_us, 6'944 + P);
    c.set_period(0);  // never a period of nothing
    EXPECT_EQ(c.period_us, P);
}

TEST(VsyncWatch, FramesFasterThanTheScreenMeanNothingWaitsForIt) {
    struct Case {
        const char* name;
        std::int64_t period_us, interval_us;
        bool unpaced;
        bool missed_refreshes = false;  // every fourth frame a period late
    } cases[] = {
        {"60 Hz, frames a period apart", P, P, false},
        {"60 Hz, now and then a refresh missed", P, P, false, true},
        {"60 Hz, slow frames every second period", P, 2 * P, false},
        {"144 Hz, frames a period apart", 6'944, 6'944, false},
        {"a screen a little faster than it reports", P, P * 19 / 20, false},
        {"60 Hz, frames as fast as they draw (8 ms)", P, 8'000, true},
        {"60 Hz, frames that draw for 14 ms", P, 14'000, true},
        {"144 Hz, frames 4 ms apart", 6'944, 4'000, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        VsyncWatch w;
        for (int i = 0; i < VsyncWatch::kFrames; ++i) {
            w.interval(k.interval_us, k.period_us);
            if (k.missed_refreshes && i % 4 == 0) w.interval(2 * k.period_us, k.period_us);
        }
        EXPECT_EQ(w.unpaced, k.unpaced);
    }
    // Too few frames to judge; stalls count for nothing; a new period begins the sample again.
    VsyncWatch w;
    for (int i = 1; i < VsyncWatch::kFrames; ++i) w.interval(4'000, P);
    w.interval(200'000, P);
    EXPECT_FALSE(w.unpaced);
    w.restart();
    for (int i = 1; i < VsyncWatch::kFrames; ++i) w.interval(4'000, P);
    EXPECT_FALSE(w.unpaced);
    w.interval(4'000, P);
    EXPECT_TRUE(w.unpaced);
    // Once known, for good.
    for (int i = 0; i < VsyncWatch::kFrames; ++i) w.interval(P, P);
    EXPECT_TRUE(w.unpaced);
}

}  // namespace
}  // namespace nv::waveform::quick
