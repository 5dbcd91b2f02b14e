#include "waveform/overview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nv::waveform {

OverviewImage paint_overview(const PeakTrack& track, std::uint32_t width, std::uint32_t height) {
    OverviewImage img;
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    img.width = width;
    img.height = height;
    img.rgba.assign(std::size_t{width} * height * 4, 0);
    const auto& level = track.peaks();
    const std::uint64_t n = level.pairs.size();
    if (n == 0) return img;
    const double half = height * 0.5;
    const auto hmax = static_cast<long>(height) - 1;
    for (std::uint32_t u = 0; u < width; ++u) {
        const std::uint64_t first = n * u / width;
        const std::uint64_t last = n * (u + 1) / width;
        const std::uint64_t end = std::min(n, std::max(last, first + 1));
        int top = 0, bottom = 0, largest = -1;
        Rgba8 colour = kGreen;
        for (std::uint64_t j = first; j < end; ++j) {
            const PeakPair p = level.pairs[j];
            top = std::max(top, int{p.max});
            bottom = std::min(bottom, int{p.min});
            const int magnitude = std::max(std::abs(int{p.min}), std::abs(int{p.max}));
            if (magnitude >= largest) {
                largest = magnitude;
                colour = level.colours[j];
            }
        }
        const long y1 = std::lround(half - top / 127.0 * 0.92 * half);
        const long y2 = std::lround(half - bottom / 127.0 * 0.92 * half);
        const long from = std::min(hmax, std::max(0L, std::min(y1, y2)));
        const long to = std::min(hmax, std::max(0L, std::max(y1, y2)));
        for (long y = from; y <= to; ++y) {
            auto* px = &img.rgba[(static_cast<std::size_t>(y) * width + u) * 4];
            px[0] = colour[0];
            px[1] = colour[1];
            px[2] = colour[2];
            px[3] = 255;
        }
    }
    return img;
}

}  // namespace nv::waveform
