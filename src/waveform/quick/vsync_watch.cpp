#include "waveform/quick/vsync_watch.h"

namespace nv::waveform::quick {

void VsyncWatch::interval(std::int64_t us, std::int64_t period_us) {
    // A frame that missed a refresh, or a stall (a busy thread, a covered window), says nothing
    // either way.
    if (unpaced || us < 0 || 2 * us > 3 * period_us) return;
    sum_us += us;
    if (++frames < kFrames) return;
    // Vsync holds frames a period apart at least: frames that come sooner on average, by more than
    // a screen's reported rate is off, wait for nothing (a slow software rasteriser's too, whose
    // frames come a little inside the period).
    unpaced = sum_us * 10 < static_cast<std::int64_t>(frames) * period_us * 9;
    restart();
}

void VsyncWatch::restart() {
    frames = 0;
    sum_us = 0;
}

}  // namespace nv::waveform::quick
