#pragma once
// One NDI frame on the CPU: the plain layout (a waveform row per deck over transparent black)
// or the full monitor layout (panels, overview strip, status boxes, play-head, cue labels),
// drawn with the deck views' rasteriser and stored as sRGB-encoded RGBA8.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "waveform/bloom.h"
#include "waveform/cpu_raster.h"
#include "waveform/ndi/deck_data.h"

namespace nv::waveform::ndi {

struct NdiRenderState;

// The plain layout's row of deck i of n: y_offset 1 - (2i + 1) / n, y_scale 1.08 / n.
ListUniform plain_row_uniform(std::size_t i, std::size_t n, float offset, float zoom);

// Moves the shown positions toward the decks' positions: a jump above one second at once,
// otherwise a quarter of the way each frame.
void smooth_positions(NdiRenderState& r);

// The full layout's lists for one frame.
struct FullLayout {
    std::vector<ListVertex> rects;
    std::vector<ListVertex> overlays;
    std::array<Viewport, 6> viewports{};
};

struct LayoutMetrics {
    float row_height, margin, content_width, panel_width, x_r, info_width, x_text, text_width, playhead;
};
LayoutMetrics layout_metrics(float width, float height, std::size_t decks);

void build_full_layout(const NdiRenderState& r, FullLayout& out);

// sRGB byte to linear, as the layout converts its 8-bit colours.
float srgb_to_linear(float c);

// Renders the frame into `rgba` (width x height x 4). `scratch` keeps its storage between frames.
void render_frame(NdiRenderState& r, FloatImage& scratch, FullLayout& layout, std::span<std::uint8_t> rgba);

}  // namespace nv::waveform::ndi
