#pragma once
// The deck view's picture on the CPU: the same lines, styles, loop, overlay, ticks and glow as the
// scene-graph item, into an RGBA buffer. It is the item's test oracle and the frame source of the
// video outputs.
#include <cstdint>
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
// Width x height x 4 bytes, rows from the top.
std::vector<std::uint8_t> cpu_raster(const RasterInput& in, ColourOutput output = ColourOutput::Unconverted);
// The renderer's current frame (frame_params at its last size).
RasterInput raster_input(const WaveformRenderer& r, std::uint32_t width, std::uint32_t height, Rgbaf background = {});

float srgb_encode(float linear);

}  // namespace nv::waveform
