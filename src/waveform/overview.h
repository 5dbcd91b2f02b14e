#pragma once
// The whole-track overview strip, painted on the CPU from the track's mixed peaks.
#include <cstdint>
#include <vector>

#include "waveform/geometry.h"

namespace nv::waveform {

struct OverviewImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel; unpainted pixels 0
};

OverviewImage paint_overview(const PeakTrack& track, std::uint32_t width, std::uint32_t height);

}  // namespace nv::waveform
