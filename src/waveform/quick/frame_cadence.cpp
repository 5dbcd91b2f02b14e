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
