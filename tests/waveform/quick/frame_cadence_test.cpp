// When a window's next frame is asked for: frames keep one period apart on average whatever the
// platform's wait between a request and its frame, and frames that something else asked for
// count for the slot they fall in.
#include <gtest/gtest.h>

#include <cmath>

#include "waveform/quick/frame_cadence.h"

namespace nv::waveform::quick {
namespace {

constexpr std::int64_t P = 16'667;

// A window whose frames sync for `sync_us`, then render for `render_us`, and start `wait_us`
// after a request or as soon as the frame before ends. The pacer's requests go out on its
// millisecond timer (late when the frame still runs) or from the end of a frame's sync. Returns
// the mean time between frame starts over 300 frames after 20 to settle.
double mean_period(std::int64_t wait_us, std::int64_t sync_us, std::int64_t render_us) {
    FrameCadence c;
    std::int64_t start = 0, first = 0;
    for (int i = 0; i < 320; ++i) {
        c.frame_started(start);
        if (i == 20) first = start;
        const std::int64_t timer = start + c.delay_us(start) / 1000 * 1000;
        const std::int64_t synced = start + sync_us, end = synced + render_us;
        c.synced(synced);
        std::int64_t request = c.ask_within_frame(synced) ? synced : std::max(timer, end);
        c.frame_ended(end);
        c.requested(request);
        start = std::max(request + wait_us, end);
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

}  // namespace
}  // namespace nv::waveform::quick
