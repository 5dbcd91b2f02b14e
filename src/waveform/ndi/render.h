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
#include "waveform/ndi/pixel_format.h"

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

// The decks' line lists sorted into bands of rows once a frame: each band's lines of each list,
// in list order, by their first vertices.
struct LineBins {
    std::uint32_t bands = 0;
    std::vector<std::uint32_t> offsets;  // list l, band b: firsts[offsets[l * bands + b], the next offset)
    std::vector<std::uint32_t> firsts;
    std::vector<std::uint32_t> cursor;
    std::span<const std::uint32_t> lines(std::size_t list, std::uint32_t band) const {
        const std::size_t k = list * bands + band;
        return std::span<const std::uint32_t>(firsts).subspan(offsets[k], offsets[k + 1] - offsets[k]);
    }
};

// What rendering keeps from frame to frame.
struct FrameScratch {
    FloatImage band;                    // a band of rows as floats
    std::vector<std::uint8_t> encoded;  // the same band as RGBA8, before its conversion
    FullLayout layout;
    LineBins bins;
};

// Renders the frame into `out` (width x height x bytes_per_pixel(mode)). Each band of rows is
// drawn, encoded, given its text and converted while it is still in the cache. False, with
// nothing written, when `out` has another size.
bool render_frame(NdiRenderState& r, FrameScratch& scratch, NdiPixelMode mode, std::span<std::uint8_t> out);

}  // namespace nv::waveform::ndi
