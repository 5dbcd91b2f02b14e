#include "waveform/quick/frame_cadence.h"

#include <algorithm>

namespace nv::waveform::quick {

void FrameCadence::frame_started(std::int64_t now_us) {
    // Not our request's frame, or ours joined to one already on its way: it came well before the wait.
    const bool other = requested_us == kNone || now_us - requested_us < latency_us - kEarly / 2;
    if (requested_us != kNone) {
        // A stall (a busy thread, a loaded machine) counts as half a period at most. A request that
        // joined one already on its way (the refresh tick's) comes sooner than the platform's wait:
        // such short samples pull the estimate down only slowly, or the next request would go out
        // late and its frame miss its slot.
        const std::int64_t sample = std::clamp<std::int64_t>(now_us - requested_us, 0, period_us / 2);
        latency_us += (sample - latency_us) / (sample > latency_us ? 4 : 32);
        requested_us = kNone;
    }
    const std::int64_t half = period_us / 2;
    if (next_frame_us == kNone || now_us > next_frame_us + half)
        next_frame_us = now_us + period_us;
    else if (now_us >= next_frame_us - half)
        // Our own frames keep the grid, however the timer rounds. Another's frame well before the
        // slot's time moves the grid to itself, else the next would come more than a period after it.
        next_frame_us = other && now_us < next_frame_us - kEarly ? now_us + period_us : next_frame_us + period_us;
    // Otherwise a second frame early in a slot: the slot's own frame is still to come.
}

void FrameCadence::frame_ended(std::int64_t now_us) {
    if (synced_us == kNone) return;
    render_us += (std::clamp<std::int64_t>(now_us - synced_us, 0, period_us) - render_us) / 4;
    synced_us = kNone;
}

bool FrameCadence::ask_within_frame(std::int64_t now_us) const {
    if (next_frame_us == kNone || waiting()) return false;
    // Due before the middle of what is left of the frame: now is nearer than the frame's end.
    return next_frame_us - latency_us < now_us + render_us / 2;
}

std::int64_t FrameCadence::delay_us(std::int64_t now_us) const {
    if (next_frame_us == kNone) return 0;
    return std::max<std::int64_t>(0, next_frame_us - latency_us - now_us);
}

}  // namespace nv::waveform::quick
