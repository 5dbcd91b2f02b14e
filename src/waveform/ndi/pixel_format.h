#pragma once
// The four layouts of a read-back frame and the conversions from the rendered RGBA picture
// (sRGB-encoded, premultiplied over transparent black).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nv::waveform::ndi {

enum class NdiPixelMode : std::uint8_t { Rgba = 0, Uyvy = 1, Uyva = 2, Bgra = 3 };

// "RGBA", "UYVY", "UYVA", "BGRA".
std::string_view fourcc_text(NdiPixelMode mode);
std::uint32_t fourcc_code(NdiPixelMode mode);
// 4, 2, 3, 4.
std::size_t bytes_per_pixel(NdiPixelMode mode);
// Line stride the stream announces: 4 x width for Rgba and Bgra, 2 x width for the YUV modes.
std::size_t line_stride(NdiPixelMode mode, std::uint32_t width);
// The helper's pixel format: 0 Rgba, 1 Uyvy and Uyva (the UYVY plane only), 2 Bgra.
std::uint32_t helper_format(NdiPixelMode mode);

struct PixelModeInputs {
    bool video_out_active = false;
    bool keying = false;
    bool gpu_yuv = true;
    bool force_rgba = false;
    bool enabled = false;
    bool full_ui = false;
};

// The layout of this frame: a keyed card wants Bgra; NDI gets UYVA for the plain layout (its
// transparent background keys), UYVY otherwise, and RGBA when forced or without YUV conversion.
NdiPixelMode choose_pixel_mode(const PixelModeInputs& in);

// Converts `rgba` (width x height x 4 bytes) into `out`, which must hold exactly
// width x height x bytes_per_pixel(mode). YUV is 8-bit 4:2:2 BT.709 limited range; an odd last
// column pairs with itself. Returns false (and writes nothing) on a size mismatch.
bool convert_frame(NdiPixelMode mode, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                   std::span<std::uint8_t> out);

// The same for rows [first_row, first_row + rows) only: `rgba` holds just those rows, `out` is
// the whole frame. The caller checks the sizes.
void convert_rows(NdiPixelMode mode, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                  std::uint32_t first_row, std::uint32_t rows, std::uint8_t* out);

}  // namespace nv::waveform::ndi
