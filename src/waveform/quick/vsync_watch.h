#pragma once
// Whether a window's frames wait for the screen. On the graphics interface road the pacer asks
// for each frame as soon as the one before it has synced and lets the swap wait for vsync; where
// the platform gives none (Xvfb, a software rasteriser's swap), such frames follow each other as
// fast as they draw, inside the screen's period, and the pacer times them itself.
// Times in microseconds.
#include <cstdint>

namespace nv::waveform::quick {

struct VsyncWatch {
    // Intervals between frames asked for back to back that are averaged before judging.
    static constexpr int kFrames = 24;

    bool unpaced = false;  // known: nothing waits for the screen; stays so
    int frames = 0;
    std::int64_t sum_us = 0;

    // The time from one frame's start to the next's, the second asked for at the first's sync.
    void interval(std::int64_t us, std::int64_t period_us);
    // A new period: what was seen at the old one does not count.
    void restart();
};

}  // namespace nv::waveform::quick
