#include "waveform/quick/frame_cadence.h"

#include <algorithm>
#include <cmath>

namespace nv::waveform::quick {

std::int64_t period_for_refresh_rate(double hz) {
    // Screens run from about 23.976 Hz (film) to a few hundred; anything else is a missing report.
    if (!std::isfinite(hz) || hz < 20.0 || hz > 1000.0) hz = 60.0;
    return std::llround(1'000'000.0 / hz);
}

void FrameCadence::set_period(std::int64_t us) {
    if (us <= 0 || us == period_us) return;
    if (next_frame_us != kNone) next_frame_us += us - period_us;
    period_us = us;
}

void FrameCadence::frame_started(std::int64_t now_us) {
    started_us = now_us;
    const std::int64_t half = period_us / 2;
    if (next_frame_us == kNone || now_us > next_frame_us + half)
        next_frame_us = now_us + period_us;
    else if (now_us >= next_frame_us - half)
        next_frame_us += period_us;
    // Otherwise a second frame early in a slot: the slot's own frame is still to come.
}

void FrameCadence::frame_ended(std::int64_t now_us) {
    if (started_us == kNone) return;
    // By the usual length before this frame's: a long one says nothing of the next.
    free_us = now_us + period_us / 2 - length_us;
    length_us += (std::clamp<std::int64_t>(now_us - started_us, 0, period_us) - length_us) / 8;
}

std::int64_t FrameCadence::delay_us(std::int64_t now_us) const {
    const std::int64_t due = next_frame_us == kNone ? now_us : next_frame_us;
    return std::max<std::int64_t>(0, std::max(due, free_us) - now_us);
}

}  // namespace nv::waveform::quick

namespace nv::waveform::quick {

std::int64_t whole_ms(std::int64_t us) { return (us + 500) / 1000; }

void PacerCore::arm(Steps& s, std::int64_t ms) {
    s.stop_timer = false;
    s.arm_ms = ms;
    timer_active = true;
}

PacerCore::Steps PacerCore::update_request(std::int64_t now_us) {
    // Where nothing waits for the screen, any change in the window (a text that ticks, an
    // animation on its own timer) drew a frame of its own between the beats, and the views drew
    // their glide in it: up to twice the frames. While the beat runs, every frame but the beat's
    // waits for the next beat, which draws what changed with the glide; a frame asked for within
    // a period of the last one starts the beat (the glide's first frames came 5 ms apart).
    Steps s;
    if (vsync || !road_known || drawing) return s;
    if (!timer_active) {
        const std::int64_t delay = cadence.delay_us(now_us);
        if (delay == 0) return s;
        arm(s, whole_ms(delay));
    }
    held = true;
    s.hold = true;
    return s;
}

PacerCore::Steps PacerCore::items_changed(std::size_t before, std::size_t count, std::int64_t now_us) {
    Steps s;
    items = count;
    if (items == 0) {
        // Where the beat draws, it ends once a slot has passed with nothing asked for: a frame
        // asked for meanwhile, let go at once, came a few ms after the last one.
        if (vsync) {
            s.stop_timer = true;
            timer_active = false;
        }
    } else if (before == 0 && vsync) {
        request(s);
    } else if (!timer_active) {
        arm(s, whole_ms(cadence.delay_us(now_us)));
    }
    return s;
}

PacerCore::Steps PacerCore::set_period(std::int64_t period_us, std::int64_t now_us) {
    Steps s;
    if (period_us == cadence.period_us) return s;
    cadence.set_period(period_us);
    watch.restart();
    if (timer_active) arm(s, whole_ms(cadence.delay_us(now_us)));
    return s;
}

void PacerCore::request(Steps& s) {
    // All in one event: the window's next frame takes every item's change at once.
    if (items == 0) return;
    s.update_items = true;
    // Should no frame come of it (nothing was dirty after all, the window is covered), beat again;
    // a frame may wait a period for the screen first.
    arm(s, whole_ms(cadence.period_us * 2));
}

void PacerCore::draw(Steps& s) {
    if (items == 0 && !held) return;
    s.update_items = items > 0;
    held = false;
    // Should no frame come of it (the window is covered), beat again a period on; the frame's
    // start sets the timer for the next slot.
    arm(s, whole_ms(cadence.period_us));
    // The frame now, in this event, not the platform's 5 ms later.
    s.send_update = true;
}

PacerCore::Steps PacerCore::beat(std::int64_t now_us) {
    Steps s;
    timer_active = false;
    // With vsync: no frame came of the last request (nothing was dirty, the window is covered).
    if (vsync) {
        request(s);
        return s;
    }
    // A long frame held the beat: the next waits until half a period after its end.
    if (const std::int64_t wait = whole_ms(cadence.delay_us(now_us)); wait > 0) {
        arm(s, wait);
        return s;
    }
    draw(s);
    return s;
}

PacerCore::Steps PacerCore::frame_started(std::int64_t now_us) {
    Steps s;
    if (vsync && asked_at_sync && last_start_us != FrameCadence::kNone) {
        watch.interval(now_us - last_start_us, cadence.period_us);
        // Frames faster than the screen: nothing waits for it, and the cadence takes over.
        if (watch.unpaced) vsync = false;
    }
    asked_at_sync = false;
    last_start_us = now_us;
    cadence.frame_started(now_us);
    if (!vsync && (timer_active || items > 0)) arm(s, whole_ms(cadence.delay_us(now_us)));
    return s;
}

PacerCore::Steps PacerCore::synced(std::int64_t now_us, bool other_thread, bool software) {
    Steps s;
    if (other_thread) {
        // A threaded render loop: the frames' ends are not seen here, so the cadence paces.
        vsync = false;
        return s;
    }
    // A pacer made during this frame's sync (its window's first item to want frames) takes the
    // frame as its first, or the next came at once, a few ms after it.
    if (cadence.next_frame_us == FrameCadence::kNone) cadence.frame_started(now_us);
    if (!road_known) {
        // The scene graph runs by now. The software adaptation blits without waiting for the
        // screen; the graphics interface's swap waits, unless its frames show otherwise.
        road_known = true;
        if (software) {
            vsync = false;
            if (items > 0) arm(s, whole_ms(cadence.delay_us(now_us)));
        }
    }
    // Every item has synced by now, so an update marks it for the next frame.
    if (vsync && items > 0) {
        asked_at_sync = true;
        request(s);
    }
    return s;
}

void PacerCore::frame_ended(std::int64_t now_us, bool other_thread) {
    if (!other_thread) cadence.frame_ended(now_us);
}

}  // namespace nv::waveform::quick
