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
#include <cstddef>
#include <cstdint>
#include <limits>

#include "waveform/quick/vsync_watch.h"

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

namespace nv::waveform::quick {

// A timer counts whole milliseconds: to the nearest, so that frames fall about the slot's time,
// as many a little late as early, and the grid holds.
std::int64_t whole_ms(std::int64_t us);

// What a window's pacer decides, apart from Qt: how its update requests, its beats (the timer)
// and its frames (however they came: its own, an expose, the platform's) move its timer and ask
// for frames. FramePacer carries the steps out; a test walks every order of them.
struct PacerCore {
    // What the pacer does after a step, in this order: the items marked for the next frame, the
    // timer stopped or started (`arm_ms` from now), the window sent its update request now.
    struct Steps {
        bool hold = false;  // the update request that came waits for the beat (swallowed)
        bool update_items = false;
        bool stop_timer = false;
        std::int64_t arm_ms = -1;
        bool send_update = false;
    };

    FrameCadence cadence;
    VsyncWatch watch;
    bool vsync = true;
    bool road_known = false;
    bool asked_at_sync = false;  // the coming frame was asked for at the last one's sync
    bool held = false;           // a frame something else asked for waits for the next beat
    bool drawing = false;        // the beat's own update request is on its way to the window
    bool timer_active = false;
    std::int64_t last_start_us = FrameCadence::kNone;
    std::size_t items = 0;  // items that want frames

    // An update request reached the window (not the pacer's own).
    Steps update_request(std::int64_t now_us);
    // The item count changed to `count` (it was `before`).
    Steps items_changed(std::size_t before, std::size_t count, std::int64_t now_us);
    Steps set_period(std::int64_t period_us, std::int64_t now_us);
    // The timer fired.
    Steps beat(std::int64_t now_us);
    // A frame's steps on the GUI thread: it animates, syncs (`software`: the scene graph is the
    // software adaptation; `other_thread`: the sync came from a render thread) and ends.
    Steps frame_started(std::int64_t now_us);
    Steps synced(std::int64_t now_us, bool other_thread, bool software);
    void frame_ended(std::int64_t now_us, bool other_thread);

private:
    void arm(Steps& s, std::int64_t ms);
    void request(Steps& s);
    void draw(Steps& s);
};

}  // namespace nv::waveform::quick
