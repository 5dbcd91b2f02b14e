#include "waveform/columns.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nv::waveform {

bool columns_apply(const PeakTrack& track, const PeakLevel& level, float zoom, std::uint32_t width) {
    return peaks_per_pixel(track, zoom, width) >= static_cast<double>(level.factor);
}

void column_lines(const PeakLevel& level, float offset, float zoom, std::uint32_t width, std::uint32_t height,
                  std::vector<LineVertex>& out) {
    out.clear();
    const auto& xs = level.xs;
    const std::size_t n = xs.size();
    if (n == 0 || width == 0 || !(zoom > 0.0f)) return;
    out.reserve(2 * std::size_t{width});
    // Half a pixel row in view y (which spans 2 over the height).
    const float half_row = height > 0 ? 1.0f / static_cast<float>(height) : 0.0f;
    const double w = width;
    auto track_at = [&](std::uint32_t column) { return (2.0 * column / w - 1.0) / zoom + offset; };

    // First entry at or right of the first column's left edge.
    std::size_t j = static_cast<std::size_t>(
        std::lower_bound(xs.begin(), xs.end(), static_cast<float>(track_at(0))) - xs.begin());
    for (std::uint32_t i = 0; i < width; ++i) {
        const double a = track_at(i);
        const double b = track_at(i + 1);
        if (b < xs.front() || a > xs.back()) {
            while (j < n && xs[j] < b) ++j;
            continue;
        }
        float lo = 1e9f, hi = -1e9f;
        // The joining strokes cross the column's edges: their envelope there belongs to it too.
        auto edge = [&](double x, std::size_t right) {
            if (right == 0 || right >= n) return;
            const auto& p = level.pairs[right - 1];
            const auto& q = level.pairs[right];
            const double span = xs[right] - xs[right - 1];
            const double t = span > 0.0 ? std::clamp((x - xs[right - 1]) / span, 0.0, 1.0) : 1.0;
            const auto mix = [t](int u, int v) { return static_cast<float>(u + (v - u) * t); };
            lo = std::min(lo, mix(p.min, q.min));
            hi = std::max(hi, mix(p.max, q.max));
        };
        edge(a, j);
        for (; j < n && xs[j] < b; ++j) {
            const auto& p = level.pairs[j];
            lo = std::min(lo, static_cast<float>(p.min));
            hi = std::max(hi, static_cast<float>(p.max));
        }
        // Drawn one after the other, the column's last stroke (or the one crossing in) covers the rest.
        const Rgba8 colour = level.colours[j > 0 ? j - 1 : 0];
        edge(b, j);
        if (lo > hi) continue;
        const auto x = static_cast<float>(track_at(i) + (track_at(i + 1) - track_at(i)) * 0.5);
        // peak_y turns a byte's sign over: the high value is the lower y.
        float y_lo = static_cast<float>(lo) / -127.0f * 0.9f;
        float y_hi = static_cast<float>(hi) / -127.0f * 0.9f;
        if (y_lo - y_hi < 2.0f * half_row) {
            const float mid = (y_lo + y_hi) * 0.5f;
            y_lo = mid + half_row;
            y_hi = mid - half_row;
        }
        out.push_back({x, y_lo, colour});
        out.push_back({x, y_hi, colour});
    }
}

}  // namespace nv::waveform
