#pragma once
// The track's line geometry in its normalised space (x from -1 at the first peak to +1 at the
// last, y up), the decimated levels built at load, and the chunks a view culls by.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "waveform/peak_file.h"

namespace nv::waveform {

// Decimated levels group this many entries of the level below.
inline constexpr std::uint32_t kLevelFactor = 4;
// Entries per vertex chunk of a view.
inline constexpr std::size_t kChunkPeaks = 1024;

// Line vertex as uploaded: position, colour as bytes (12 bytes).
struct LineVertex {
    float x = 0.0f;
    float y = 0.0f;
    Rgba8 colour{};
    bool operator==(const LineVertex&) const = default;
};
static_assert(sizeof(LineVertex) == 12);

// x of peak j of n: -1 at the first, +1 at the last; a single peak sits at 0.
float peak_x(double j, std::uint32_t n);
// A byte of +127 lands at -0.9, one of -127 at +0.9.
inline float peak_y(int v) { return static_cast<float>(v) / -127.0f * 0.9f; }
// A time on the track's x axis: seconds x rate / max(N - 1, 1) x 2 - 1.
float track_x(double seconds, const PeakFileHeader& header);

// Per entry its vertical stroke, then the strokes joining the max and min envelopes to the next
// entry: 6 (n - 1) + 2 vertices.
std::vector<LineVertex> line_vertices(std::span<const PeakPair> pairs, std::span<const Rgba8> colours,
                                      std::span<const float> xs);

// Level 0 is the file's peaks; level k groups kLevelFactor^k of them (min of mins, max of maxes,
// colour of the largest magnitude, the later peak on equal magnitudes).
struct PeakLevel {
    std::uint32_t factor = 1;
    std::vector<PeakPair> pairs;
    std::vector<Rgba8> colours;
    std::vector<float> xs;
    std::vector<LineVertex> vertices;

    std::size_t chunk_count() const { return (pairs.size() + kChunkPeaks - 1) / kChunkPeaks; }
    // Vertices [first, first + count) of chunk c; entry j owns vertices 6j .. 6j + 5.
    std::size_t chunk_first(std::size_t c) const { return 6 * c * kChunkPeaks; }
    std::size_t chunk_vertex_count(std::size_t c) const;
    // The x range the chunk's lines cover (its first entry to the entry after its last).
    float chunk_x0(std::size_t c) const { return xs[c * kChunkPeaks]; }
    float chunk_x1(std::size_t c) const;
};

// One decoded track, immutable once built, shared by every renderer that loads the same file.
struct PeakTrack {
    PeakFileHeader header;
    std::vector<PeakLevel> levels;  // never empty
    std::size_t file_bytes = 0;

    const PeakLevel& peaks() const { return levels.front(); }
    // Seconds from the first to the last peak.
    double span_seconds() const;
    // Bytes the levels hold.
    std::size_t memory_bytes() const;
};

PeakTrack build_track(PeakData data, std::size_t file_bytes);

// The level whose entries are at most about one per device pixel.
std::size_t level_for(const PeakTrack& track, double peaks_per_pixel);
// Whether chunk c of the level shows in a view at offset and zoom (view x within -1..1).
bool chunk_visible(const PeakLevel& level, std::size_t c, float offset, float zoom);
// Peaks per device pixel of a scrolling view `width` pixels wide at `zoom`.
double peaks_per_pixel(const PeakTrack& track, float zoom, std::uint32_t width);

}  // namespace nv::waveform
