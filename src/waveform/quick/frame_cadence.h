#pragma once
// When a window's next frame is due, so that frames start one period apart, where nothing else
// paces them (no vsync: Xvfb, the software adaptation). The period is the screen's. Frames keep
// to a grid of slots a period apart: a frame near a slot's time (the pacer's, whichever way its
// millisecond timer rounded, or one something else drew, an expose) is that slot's, so the
// cadence holds on average; a frame late by more than half a period (a long frame, a stall)
// starts a new grid. The grid never moves to an early frame: a frame of another's drawn before the
// slot moved it earlier each time, and the frames ran a few per cent fast. A frame ends half a
// period after the last one at the soonest, by the frames' usual length: after a long frame, one
// that was due at once came a few ms after it, two in one refresh.
// Times in microseconds on one steady clock.
#include <cstdint>
#include <limits>

namespace nv::waveform::quick {

// The period of a screen that refreshes `hz` times a second, to the nearest microsecond; a screen
// that reports no usable rate counts as 60 Hz.
std::int64_t period_for_refresh_rate(double hz);

struct FrameCadence {
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

    std::int64_t period_us = 16'667;
    std::int64_t next_frame_us = kNone;  // when the next slot's frame should start
    std::int64_t started_us = kNone;     // when the last frame started
    std::int64_t length_us = 0;          // a frame's start to its end, smoothed
    std::int64_t free_us = kNone;        // the soonest the next frame starts

    // A new period (the window moved to another screen, or its rate changed): the next slot is a
    // new period after the last one's time.
    void set_period(std::int64_t us);
    void frame_started(std::int64_t now_us);
    void frame_ended(std::int64_t now_us);
    // How long from `now_us` until the next frame is due; never negative.
    std::int64_t delay_us(std::int64_t now_us) const;
};

}  // namespace nv::waveform::quick
