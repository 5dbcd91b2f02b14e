#pragma once
// The deck view's picture on the CPU: the same lines, styles, loop, overlay, ticks and glow as the
// scene-graph item, into an RGBA buffer. It is the item's test oracle and the frame source of the
// video outputs.
#include <cstdint>
#include <span>
#include <vector>

#include "waveform/bloom.h"
#include "waveform/renderer.h"

namespace nv::waveform {

enum class ColourOutput : std::uint8_t {
    Unconverted,  // as the window shows it: the vertex values themselves
    SrgbEncoded,  // as the sRGB texture stores it (the NDI frame)
};

struct RasterInput {
    const PeakTrack* track = nullptr;
    const TickSet* ticks = nullptr;
    FrameParams params;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Rgbaf background{};  // what the view is drawn over; transparent for a frame of its own
};

// The picture as floats (0..1), rows from the top.
FloatImage raster_float(const RasterInput& in);

// A tick quad in pixels, worked out once for all of a frame's bands.
struct TickRect {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    Rgbaf colour{};
};

// A waveform column's stroke with its colour's blend, d = add + d keep (or, not upright, the
// line's first vertex), worked out once for all of a frame's bands.
struct ColumnStroke {
    bool upright = true;
    std::uint32_t x_or_line = 0;
    int from = 0, to = 0;
    Rgbaf add{};
    float keep = 1.0f;
};

// A frame's buffers; kept between frames (a view that redraws), they are allocated once per size.
// Without glow the scene buffer holds a band of rows, not the whole picture.
struct RasterScratch {
    FloatImage scene;
    FloatImage glow;
    BloomScratch bloom;
    std::vector<LineVertex> columns;
    std::vector<ColumnStroke> strokes;
    std::vector<TickRect> ticks;
    bool scene_clear = false;  // the scene buffer is transparent already
};
// The same picture in `scratch`; the image returned lives there until the next call.
const FloatImage& raster_float(const RasterInput& in, RasterScratch& scratch);

// Premultiplied 0xAARRGGBB words, as QImage's ARGB32_Premultiplied holds them; `stride` words a row.
void to_argb32_premultiplied(const FloatImage& img, std::uint32_t* out, std::size_t stride);
// raster_float into `scratch`, then its picture as such words. Over opaque black ({0, 0, 0, 1})
// the words are opaque, for an image without alpha.
void raster_argb32_premultiplied(const RasterInput& in, RasterScratch& scratch, std::uint32_t* out,
                                 std::size_t stride);
// Width x height x 4 bytes, rows from the top.
std::vector<std::uint8_t> cpu_raster(const RasterInput& in, ColourOutput output = ColourOutput::Unconverted);
// The renderer's current frame (frame_params at its last size).
RasterInput raster_input(const WaveformRenderer& r, std::uint32_t width, std::uint32_t height, Rgbaf background = {});

float srgb_encode(float linear);

// The image as bytes, rows from the top.
std::vector<std::uint8_t> to_bytes(const FloatImage& img, ColourOutput output);

// Vertex lists as the video outputs' pipelines give them: position, then linear colour.
struct ListVertex {
    float x = 0.0f;
    float y = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};
static_assert(sizeof(ListVertex) == 24);

// x' = (x - offset) * zoom, y' = y * y_scale + y_offset; the identity leaves clip space as given.
struct ListUniform {
    float offset = 0.0f;
    float zoom = 1.0f;
    float y_offset = 0.0f;
    float y_scale = 1.0f;
};

// In pixels; nothing outside it is drawn. An empty viewport is the whole image.
struct Viewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

enum class Primitive : std::uint8_t { Lines, Triangles };

// Where the target sits in its picture: it holds the rows from `first_row` on of a picture
// `picture_height` rows high (0: the target's own height). A frame drawn a band of rows at a
// time stays in the cache.
struct RowBand {
    std::uint32_t first_row = 0;
    std::uint32_t picture_height = 0;
};

// Blends a line or triangle list into `target` (premultiplied, linear). Lines follow the same
// rule as the deck view's lines; triangles take the colour of their first vertex with 4-sample
// coverage (the standard 4x pattern).
void draw_list(FloatImage& target, Primitive primitive, std::span<const ListVertex> vertices,
               const ListUniform& uniform = {}, const Viewport& viewport = {}, const RowBand& band = {});

// The lines of a line list that start at the vertices `firsts`, in that order: a list sorted into
// bands of rows once a frame gives each band only the lines that reach it.
void draw_lines(FloatImage& target, std::span<const ListVertex> vertices, std::span<const std::uint32_t> firsts,
                const ListUniform& uniform = {}, const Viewport& viewport = {}, const RowBand& band = {});

}  // namespace nv::waveform
