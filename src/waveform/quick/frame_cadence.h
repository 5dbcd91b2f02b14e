#pragma once
// When a window's next frame is asked for, so that frames start one period apart, where nothing
// else paces them (no vsync: Xvfb, the software adaptation). The period is the screen's. A
// request is delivered some time after it is made (Qt's xcb platform waits 5 ms to gather a
// window's updates into one frame), so it goes out that much before the frame is due; the wait is
// measured from the requests' own frames (a request that joined one already on its way measures
// the other's wait, not the platform's, and counts as the other's frame). Frames keep to a grid of slots: any frame near a
// slot's time (ours or one something else asked for) is that slot's, so the cadence holds on
// average however the delay rounds; a frame late by more than half a period starts a new grid, and
// so does another's well before its slot's time (else the next would come more than a period after
// it).
// A frame that takes longer than the period less the wait would hold a timer's request until it
// ends; the request then goes out from the frame itself, at the end of its sync, when that is
// nearer the due time than the frame's end is.
// Times in microseconds on one steady clock.
#include <cstdint>
#include <limits>

namespace nv::waveform::quick {

// The period of a screen that refreshes `hz` times a second, to the nearest microsecond; a screen
// that reports no usable rate counts as 60 Hz.
std::int64_t period_for_refresh_rate(double hz);

struct FrameCadence {
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    // Another's frame earlier than this before its slot's time starts a new grid.
    static constexpr std::int64_t kEarly = 1'000;

    std::int64_t period_us = 16'667;
    std::int64_t latency_us = 0;         // request to frame start, smoothed
    std::int64_t next_frame_us = kNone;  // when the next slot's frame should start
    std::int64_t requested_us = kNone;   // our request still waiting for its frame
    std::int64_t render_us = 0;          // the end of a frame's sync to the frame's end, smoothed
    std::int64_t synced_us = kNone;

    // A new period (the window moved to another screen, or its rate changed): the next slot is a
    // new period after the last one's time.
    void set_period(std::int64_t us);
    void requested(std::int64_t now_us) { requested_us = now_us; }
    bool waiting() const { return requested_us != kNone; }
    void frame_started(std::int64_t now_us);
    void synced(std::int64_t now_us) { synced_us = now_us; }
    void frame_ended(std::int64_t now_us);
    // At the end of a frame's sync: whether to ask for the next frame now rather than by timer.
    bool ask_within_frame(std::int64_t now_us) const;
    // How long from `now_us` until the next request should go out; never negative.
    std::int64_t delay_us(std::int64_t now_us) const;
};

}  // namespace nv::waveform::quick
