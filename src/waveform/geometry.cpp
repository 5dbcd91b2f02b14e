#include "waveform/geometry.h"

#include <algorithm>
#include <cstdlib>

namespace nv::waveform {
namespace {

PeakLevel decimate(const PeakLevel& base) {
    PeakLevel out;
    out.factor = base.factor * kLevelFactor;
    const std::size_t count = (base.pairs.size() + kLevelFactor - 1) / kLevelFactor;
    out.pairs.reserve(count);
    out.colours.reserve(count);
    out.xs.reserve(count);
    for (std::size_t g = 0; g < count; ++g) {
        const std::size_t first = g * kLevelFactor;
        const std::size_t last = std::min(base.pairs.size(), first + kLevelFactor);
        PeakPair p{127, -128};
        Rgba8 colour = kGreen;
        int largest = -1;
        for (std::size_t j = first; j < last; ++j) {
            p.min = std::min(p.min, base.pairs[j].min);
            p.max = std::max(p.max, base.pairs[j].max);
            const int magnitude = std::max(std::abs(int{base.pairs[j].min}), std::abs(int{base.pairs[j].max}));
            if (magnitude >= largest) {
                largest = magnitude;
                colour = base.colours[j];
            }
        }
        out.pairs.push_back(p);
        out.colours.push_back(colour);
        out.xs.push_back((base.xs[first] + base.xs[last - 1]) * 0.5f);
    }
    out.vertices = line_vertices(out.pairs, out.colours, out.xs);
    return out;
}

}  // namespace

float peak_x(double j, std::uint32_t n) {
    if (n < 2) return 0.0f;
    return static_cast<float>(2.0 * j / static_cast<double>(n - 1) - 1.0);
}

float track_x(double seconds, const PeakFileHeader& header) {
    const double d = std::max(header.length - 1, 1);
    return static_cast<float>(seconds * header.rate() / d * 2.0 - 1.0);
}

std::vector<LineVertex> line_vertices(std::span<const PeakPair> pairs, std::span<const Rgba8> colours,
                                      std::span<const float> xs) {
    const std::size_t n = pairs.size();
    std::vector<LineVertex> v;
    if (n == 0) return v;
    v.resize(6 * (n - 1) + 2);
    std::size_t k = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const float x = xs[j];
        const float lo = peak_y(pairs[j].min);
        const float hi = peak_y(pairs[j].max);
        const Rgba8 c = colours[j];
        v[k++] = {x, lo, c};
        v[k++] = {x, hi, c};
        if (j + 1 < n) {
            const float x1 = xs[j + 1];
            v[k++] = {x, hi, c};
            v[k++] = {x1, peak_y(pairs[j + 1].max), c};
            v[k++] = {x, lo, c};
            v[k++] = {x1, peak_y(pairs[j + 1].min), c};
        }
    }
    return v;
}

std::size_t PeakLevel::chunk_vertex_count(std::size_t c) const {
    const std::size_t first = chunk_first(c);
    return std::min(vertices.size(), first + 6 * kChunkPeaks) - first;
}

float PeakLevel::chunk_x1(std::size_t c) const { return xs[std::min(xs.size() - 1, (c + 1) * kChunkPeaks)]; }

bool chunk_visible(const PeakLevel& level, std::size_t c, float offset, float zoom) {
    const float a = (level.chunk_x0(c) - offset) * zoom;
    const float b = (level.chunk_x1(c) - offset) * zoom;
    return std::min(a, b) <= 1.0f && std::max(a, b) >= -1.0f;
}

double PeakTrack::span_seconds() const {
    const double rate = header.rate();
    if (!(rate > 0.0) || header.length < 2) return 0.0;
    return static_cast<double>(header.length - 1) / rate;
}

std::size_t PeakTrack::memory_bytes() const {
    std::size_t bytes = 0;
    for (const auto& l : levels)
        bytes += l.pairs.capacity() * sizeof(PeakPair) + l.colours.capacity() * sizeof(Rgba8) +
                 l.xs.capacity() * sizeof(float) + l.vertices.capacity() * sizeof(LineVertex);
    return bytes;
}

PeakTrack build_track(PeakData data, std::size_t file_bytes) {
    PeakTrack t;
    t.header = data.header;
    t.file_bytes = file_bytes;
    PeakLevel base;
    base.pairs = std::move(data.pairs);
    base.colours = std::move(data.colours);
    const auto n = static_cast<std::uint32_t>(base.pairs.size());
    base.xs.resize(n);
    for (std::uint32_t j = 0; j < n; ++j) base.xs[j] = peak_x(j, n);
    base.vertices = line_vertices(base.pairs, base.colours, base.xs);
    t.levels.push_back(std::move(base));
    while (t.levels.back().pairs.size() / kLevelFactor >= 2) t.levels.push_back(decimate(t.levels.back()));
    return t;
}

double peaks_per_pixel(const PeakTrack& track, float zoom, std::uint32_t width) {
    if (!(zoom > 0.0f) || width == 0) return 1.0;
    const double n1 = std::max(track.header.length - 1, 1);
    return n1 / (static_cast<double>(zoom) * width);
}

std::size_t level_for(const PeakTrack& track, double ppp) {
    std::size_t k = 0;
    while (k + 1 < track.levels.size() && static_cast<double>(track.levels[k + 1].factor) <= ppp) ++k;
    return k;
}

}  // namespace nv::waveform
