#pragma once
// The per-frame parts of the picture: centre line and playhead, the loop region, and the tick
// placement rule that both the tick shader and cpu_raster follow.
#include <array>
#include <cstdint>
#include <vector>

#include "waveform/bloom.h"
#include "waveform/renderer.h"

namespace nv::waveform {

struct OverlayLine {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;  // view x and y, -1..1
    Rgbaf colour{};
};

inline constexpr Rgbaf kCentreLineColour{0.5f, 0.5f, 0.5f, 0.6f};
inline constexpr Rgbaf kPlayheadColour{1.0f, 1.0f, 1.0f, 0.8f};
inline const Rgba8 kLoopBandColour = to_rgba8(0.85f, 0.85f, 0.85f, 0.5f);
inline const Rgba8 kLoopEdgeColour = to_rgba8(0.95f, 0.95f, 0.95f, 0.9f);

// The first p.overlay_lines of: centre line, playhead, the playhead's second pixel.
std::vector<OverlayLine> overlay_lines(const FrameParams& p, std::uint32_t width);

// 18 tick vertices in track x: the band (side 0), then the start and end edges.
std::array<TickVertex, 18> loop_vertices(const FrameParams& p);

// One pixel in view x: 2 / width, 0 for a width of 0.
inline float half_width(std::uint32_t width) { return width ? 2.0f / static_cast<float>(width) : 0.0f; }

// A tick vertex's view x: zoomed, snapped to the pixel grid (ties to even), pushed out by side.
float tick_view_x(float track_x, float side, float offset, float zoom, float half_width);

}  // namespace nv::waveform
