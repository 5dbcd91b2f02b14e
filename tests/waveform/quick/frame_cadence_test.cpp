// When a window's next frame is asked for where nothing waits for the screen: frames keep one
// period apart on average, at the screen's rate, whatever the platform's wait between a request
// and its frame, and frames that something else asked for count for the slot they fall in. And
// how vsync is told from its absence.
#include <gtest/gtest.h>

#include <cmath>

#include "waveform/quick/frame_cadence.h"
#include "waveform/quick/vsync_watch.h"

namespace nv::waveform::quick {
namespace {

constexpr std::int64_t P = 16'667;

// A window whose frames sync for `sync_us`, then render for `render_us`, and start `wait_us`
// (plus up to `jitter_us` more, the platform's timer and a busy thread) after a request or as
// soon as the frame before ends. The pacer's requests go out on its millisecond timer (late when
// the frame still runs) or from the end of a frame's sync. Returns the mean time between frame
// starts over 300 frames after 20 to settle.
double mean_period(std::int64_t wait_us, std::int64_t sync_us, std::int64_t render_us, std::int64_t jitter_us = 0,
                   std::int64_t period_us = P) {
    FrameCadence c;
    c.set_period(period_us);
    std::int64_t start = 0, first = 0;
    std::uint32_t seed = 1;
    for (int i = 0; i < 320; ++i) {
        c.frame_started(start);
        if (i == 20) first = start;
        const std::int64_t timer = start + (c.delay_us(start) + 500) / 1000 * 1000;
        const std::int64_t synced = start + sync_us, end = synced + render_us;
        c.synced(synced);
        std::int64_t request = c.ask_within_frame(synced) ? synced : std::max(timer, end);
        c.frame_ended(end);
        c.requested(request);
        seed = seed * 1103515245u + 12345u;
        const std::int64_t jitter = jitter_us ? (seed >> 8) % jitter_us : 0;
        start = std::max(request + wait_us + jitter, end);
    }
    return static_cast<double>(start - first) / 300.0;
}

TEST(FrameCadence, FramesComeOnePeriodApartWhateverThePlatformWaits) {
    struct Case {
        std::int64_t wait_us, sync_us, render_us;
    } cases[] = {{0, 7'000, 2'000},     {5'000, 7'000, 3'000}, {5'000, 2'000, 1'000},
                 {7'300, 6'000, 3'000}, {2'500, 9'000, 5'000},
                 // longer than the period less the wait: asked for at the end of sync
                 {5'000, 10'500, 3'000}, {5'000, 7'000, 8'000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "wait " << k.wait_us << " us, sync " << k.sync_us << " us, render "
                                        << k.render_us << " us");
        EXPECT_NEAR(mean_period(k.wait_us, k.sync_us, k.render_us), static_cast<double>(P), P * 0.01);
    }
    // A wait that varies from frame to frame: the estimate of it leans neither way, or the frames
    // drift early (64 a second at 60 Hz once did).
    for (const std::int64_t jitter : {1'500, 3'000, 5'000}) {
        SCOPED_TRACE(testing::Message() << "wait 5 ms plus up to " << jitter << " us");
        EXPECT_NEAR(mean_period(5'000, 3'000, 2'000, jitter), static_cast<double>(P), P * 0.005);
    }
    // Sync and wait together longer than the period: the next frame as soon as the wait allows.
    EXPECT_NEAR(mean_period(5'000, 13'000, 3'000), 18'000.0, 200.0);
    // A frame longer than the period: the next one right after it.
    EXPECT_NEAR(mean_period(5'000, 20'000, 10'000), 30'000.0, 200.0);
}

TEST(FrameCadence, FramesCountForTheSlotTheyFallIn) {
    // The platform waits 5 ms between a request and its frame.
    struct Case {
        const char* name;
        std::int64_t asked_before_us;  // our request, this long before the frame (0: none)
        std::int64_t second_frame_us;
        std::int64_t next_frame_us;
    } cases[] = {
        {"on time", 0, P, 2 * P},
        {"a little late: the grid holds", 0, P + 3'000, 2 * P},
        {"another's, a little early: the grid holds", 0, P - 800, 2 * P},
        {"another's, well before the slot's time: a new grid, the next a period on", 0, P - 3'000, 2 * P - 3'000},
        {"ours, well before the slot's time (the timer's rounding): the grid holds", 5'000, P - 3'000, 2 * P},
        {"ours joined to another's already on its way: a new grid", 1'500, P - 3'000, 2 * P - 3'000},
        {"over half a period late: a new grid", 0, P + P / 2 + 1, P + P / 2 + 1 + P},
        {"early in the slot, drawn for something else: the slot's frame is still due", 0, 3'000, P},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FrameCadence c;
        c.latency_us = 5'000;
        c.frame_started(0);
        if (k.asked_before_us) c.requested(k.second_frame_us - k.asked_before_us);
        c.frame_started(k.second_frame_us);
        EXPECT_EQ(c.next_frame_us, k.next_frame_us);
    }
}

TEST(FrameCadence, TheWaitIsMeasuredAndAStallCountsForLittle) {
    FrameCadence c;
    EXPECT_EQ(c.delay_us(123), 0) << "no frame yet: ask at once";
    c.frame_started(0);
    for (int i = 1; i <= 40; ++i) {
        c.requested(i * P - 5'000);
        c.frame_started(i * P);
    }
    EXPECT_NEAR(static_cast<double>(c.latency_us), 5'000.0, 100.0);
    EXPECT_NEAR(static_cast<double>(c.delay_us(40 * P)), static_cast<double>(P - 5'000), 200.0);

    // Requests that joined one already on its way (the refresh tick's) come sooner than the wait.
    for (int i = 41; i <= 43; ++i) {
        c.requested(i * P - 1'000);
        c.frame_started(i * P);
    }
    EXPECT_GT(c.latency_us, 4'500) << "a few joined requests leave the wait nearly as it was";

    const std::int64_t before = c.latency_us;
    c.requested(44 * P);
    c.frame_started(44 * P + 500'000);  // half a second stuck
    EXPECT_LE(c.latency_us, before + (P / 2 - before) / 4 + 1);
    EXPECT_EQ(c.delay_us(c.next_frame_us + 1), 0) << "a request that is due is never put off";
}

TEST(FrameCadence, TheScreensRefreshRateSetsThePeriod) {
    struct Case {
        double hz;
        std::int64_t period_us;
    } cases[] = {{60.0, 16'667}, {75.0, 13'333}, {120.0, 8'333}, {144.0, 6'944}, {59.94, 16'683},
                 // A screen that reports no usable rate counts as 60 Hz.
                 {0.0, 16'667}, {-1.0, 16'667}, {std::nan(""), 16'667}, {1e9, 16'667}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.hz << " Hz");
        EXPECT_EQ(period_for_refresh_rate(k.hz), k.period_us);
        if (k.hz < 60.0 || k.hz > 200.0) continue;
        // Frames keep the screen's period where nothing waits for it, the wait up to 5 ms.
        EXPECT_NEAR(mean_period(5'000, 1'000, 500, 0, k.period_us), static_cast<double>(k.period_us),
                    k.period_us * 0.01);
        EXPECT_NEAR(mean_period(2'000, 1'000, 500, 1'500, k.period_us), static_cast<double>(k.period_us),
                    k.period_us * 0.01);
    }
}

TEST(FrameCadence, AScreenChangeTakesTheNewPeriodFromTheLastFrame) {
    FrameCadence c;
    c.latency_us = 5'000;
    c.frame_started(0);
    ASSERT_EQ(c.next_frame_us, P);
    c.set_period(period_for_refresh_rate(144.0));  // the window moved to a 144 Hz screen
    EXPECT_EQ(c.next_frame_us, 6'944);
    EXPECT_EQ(c.delay_us(0), 6'944 - 5'000);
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
