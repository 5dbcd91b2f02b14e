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
    bool other = requested_us == kNone;
    if (requested_us != kNone) {
        // A stall (a busy thread, a loaded machine) counts as half a period at most.
        const std::int64_t sample = std::clamp<std::int64_t>(now_us - requested_us, 0, period_us / 2);
        // A request that joined one already on its way (the refresh tick's) comes well before the
        // platform's wait: the frame is the other's, and no sample of the wait. Every other sample
        // counts alike, above and below: an estimate that leant to the long ones sent requests
        // early, and their frames, taken for others' well before the slot, moved the grid earlier
        // with every frame (64 frames a second at 60 Hz with a wait of 5 to 8 ms).
        if (sample < latency_us / 2)
            other = true;
        else
            latency_us += (sample - latency_us) / 8;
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
