#pragma once
// Beat ticks from a track's beatgrid markers: a capped beat list, then two quads per entry (top
// and bottom edge), bars and terminal markers first so thinning can draw a prefix.
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "waveform/peak_file.h"
#include "waveform/style.h"
#include "yrp_wire/records_beatgrid.h"

namespace nv::waveform {

inline constexpr std::size_t kMaxBeats = 20'000;
inline constexpr float kTickInner = 0.8666667f;  // 13/15: a tick covers the outer fifteenth

struct TickVertex {
    float x = 0.0f;
    float y = 0.0f;
    float side = 0.0f;  // -1 left edge, +1 right edge, 0 stays where x is
    Rgba8 colour{};
};
static_assert(sizeof(TickVertex) == 16);

struct Beat {
    float position = 0.0f;
    bool terminal = false;
    std::uint32_t index = 0;
    bool operator==(const Beat&) const = default;
};

struct TickSet {
    std::vector<TickVertex> vertices;
    std::uint32_t bar_vertex_count = 0;
    std::uint32_t beat_vertex_count = 0;
    float min_beat_spacing = std::numeric_limits<float>::infinity();  // in peaks
};

inline const Rgba8 kTerminalColour = to_rgba8(1.0f, 0.05f, 0.05f);
inline const Rgba8 kBarColour = to_rgba8(1.0f, 1.0f, 1.0f);
inline const Rgba8 kBeatColour = to_rgba8(0.15f, 0.45f, 1.0f);

// Markers in stored order. A marker with a value that is not finite ends the list there.
std::vector<Beat> build_beats(std::span<const yrp_wire::BeatgridMarker> markers, double duration);

// Nothing when the header has fewer than 2 peaks, no usable rate or no markers.
TickSet build_ticks(std::span<const yrp_wire::BeatgridMarker> markers, const PeakFileHeader& header);

// The six vertices of a two-triangle quad from (x, y0) to (x, y1), edges given by side.
void push_tick_quad(std::vector<TickVertex>& out, float x, float y0, float y1, Rgba8 colour);

enum class TickDraw : std::uint8_t { None, Bars, All };
// Pixels between the closest ticks decide: all at >= 6, bars only when a bar (4 beats) is >= 6.
TickDraw tick_thinning(float zoom, std::uint32_t width, std::uint32_t length, float min_beat_spacing);

}  // namespace nv::waveform
