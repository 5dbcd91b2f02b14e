#include "waveform/ndi/pixel_format.h"

#include <algorithm>
#include <cstring>

namespace nv::waveform::ndi {

namespace {

// BT.709 limited range, 16.16 fixed point: Y = 16 + 219/255 (Kr R + Kg G + Kb B), chroma scaled
// by 224/255 around 128.
constexpr std::int32_t kYr = 11966, kYg = 40254, kYb = 4064;
constexpr std::int32_t kUr = -6596, kUg = -22189, kUb = 28784;
constexpr std::int32_t kVr = 28784, kVg = -26145, kVb = -2639;

inline std::uint8_t clamp_byte(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

inline std::uint8_t luma(const std::uint8_t* p) {
    return clamp_byte(((16 << 16) + kYr * p[0] + kYg * p[1] + kYb * p[2] + 32768) >> 16);
}

void to_uyvy(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint8_t* out) {
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        std::uint8_t* dst = out + static_cast<std::size_t>(y) * width * 2;
        for (std::uint32_t x = 0; x < width; x += 2) {
            const std::uint8_t* a = row + static_cast<std::size_t>(x) * 4;
            const std::uint8_t* b = x + 1 < width ? a + 4 : a;
            const std::int32_t r = a[0] + b[0], g = a[1] + b[1], bl = a[2] + b[2];
            // The sums carry one extra bit: shift by 17 and round at bit 16.
            dst[0] = clamp_byte(((128 << 17) + kUr * r + kUg * g + kUb * bl + 65536) >> 17);
            dst[1] = luma(a);
            if (x + 1 < width) {
                dst[2] = clamp_byte(((128 << 17) + kVr * r + kVg * g + kVb * bl + 65536) >> 17);
                dst[3] = luma(b);
                dst += 4;
            } else {
                // An odd width leaves half a pair: its bytes are U and Y only.
                dst += 2;
            }
        }
    }
}

}  // namespace

std::string_view fourcc_text(NdiPixelMode mode) {
    static constexpr std::string_view kTable = "RGBAUYVYUYVABGRA";
    return kTable.substr(static_cast<std::size_t>(mode) * 4, 4);
}

std::uint32_t fourcc_code(NdiPixelMode mode) {
    const auto t = fourcc_text(mode);
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3])) << 24;
}

std::size_t bytes_per_pixel(NdiPixelMode mode) {
    switch (mode) {
        case NdiPixelMode::Rgba:
        case NdiPixelMode::Bgra:
            return 4;
        case NdiPixelMode::Uyvy:
            return 2;
        case NdiPixelMode::Uyva:
            return 3;
    }
    return 4;
}

std::size_t line_stride(NdiPixelMode mode, std::uint32_t width) {
    return (mode == NdiPixelMode::Rgba || mode == NdiPixelMode::Bgra ? 4u : 2u) * static_cast<std::size_t>(width);
}

std::uint32_t helper_format(NdiPixelMode mode) {
    switch (mode) {
        case NdiPixelMode::Rgba:
            return 0;
        case NdiPixelMode::Uyvy:
        case NdiPixelMode::Uyva:
            return 1;
        case NdiPixelMode::Bgra:
            return 2;
    }
    return 0;
}

NdiPixelMode choose_pixel_mode(const PixelModeInputs& in) {
    if (in.video_out_active && in.keying) return in.gpu_yuv ? NdiPixelMode::Bgra : NdiPixelMode::Rgba;
    if (in.gpu_yuv && !(in.force_rgba && in.enabled))
        return in.enabled && !in.full_ui ? NdiPixelMode::Uyva : NdiPixelMode::Uyvy;
    return NdiPixelMode::Rgba;
}

bool convert_frame(NdiPixelMode mode, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                   std::span<std::uint8_t> out) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    if (rgba.size() != pixels * 4 || out.size() != pixels * bytes_per_pixel(mode)) return false;
    switch (mode) {
        case NdiPixelMode::Rgba:
            std::memcpy(out.data(), rgba.data(), rgba.size());
            break;
        case NdiPixelMode::Bgra:
            for (std::size_t i = 0; i < pixels; ++i) {
                out[i * 4 + 0] = rgba[i * 4 + 2];
                out[i * 4 + 1] = rgba[i * 4 + 1];
                out[i * 4 + 2] = rgba[i * 4 + 0];
                out[i * 4 + 3] = rgba[i * 4 + 3];
            }
            break;
        case NdiPixelMode::Uyvy:
            to_uyvy(rgba, width, height, out.data());
            break;
        case NdiPixelMode::Uyva: {
            to_uyvy(rgba, width, height, out.data());
            std::uint8_t* alpha = out.data() + pixels * 2;
            for (std::size_t i = 0; i < pixels; ++i) alpha[i] = rgba[i * 4 + 3];
            break;
        }
    }
    return true;
}

}  // namespace nv::waveform::ndi
