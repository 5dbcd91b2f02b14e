#include "waveform/quick/vsync_watch.h"

namespace nv::waveform::quick {

void VsyncWatch::interval(std::int64_t us, std::int64_t period_us) {
    // A stall (a busy thread, a covered window) says nothing either way.
    if (unpaced || us < 0 || us > 2 * period_us) return;
    sum_us += us;
    if (++frames < kFrames) return;
    // Vsync holds frames to whole periods. A quarter of slack for a screen whose reported rate
    // is a little off.
    unpaced = sum_us * 4 < static_cast<std::int64_t>(frames) * period_us * 3;
    restart();
}

void VsyncWatch::restart() {
    frames = 0;
    sum_us = 0;
}

}  // namespace nv::waveform::quick
