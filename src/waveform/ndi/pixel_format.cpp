#include "waveform/ndi/pixel_format.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nv::waveform::ndi {

namespace {

// BT.709 limited range, 16.16 fixed point: Y = 16 + 219/255 (Kr R + Kg G + Kb B), chroma scaled
// by 224/255 around 128.
constexpr std::int32_t kYr = 11966, kYg = 40254, kYb = 4064;
constexpr std::int32_t kUr = -6596, kUg = -22189, kUb = 28784;
constexpr std::int32_t kVr = 28784, kVg = -26145, kVb = -2639;

// Bytes in, every result lies in 16..240: no clamping. Sums of two pixels carry one extra bit,
// so chroma shifts by 17 and rounds at bit 16.
inline std::uint8_t luma(std::int32_t r, std::int32_t g, std::int32_t b) {
    return static_cast<std::uint8_t>(((16 << 16) + kYr * r + kYg * g + kYb * b + 32768) >> 16);
}
inline std::uint8_t chroma(std::int32_t kr, std::int32_t kg, std::int32_t kb, std::int32_t r, std::int32_t g,
                           std::int32_t b) {
    return static_cast<std::uint8_t>(((128 << 17) + kr * r + kg * g + kb * b + 65536) >> 17);
}

// Pixel pairs from `first` on, one at a time.
void uyvy_pairs(const std::uint8_t* src, std::uint32_t first, std::uint32_t pairs, std::uint8_t* dst) {
    for (std::uint32_t p = first; p < pairs; ++p) {
        const std::uint8_t* a = src + std::size_t{p} * 8;
        const std::int32_t r0 = a[0], g0 = a[1], b0 = a[2], r1 = a[4], g1 = a[5], b1 = a[6];
        const std::int32_t r = r0 + r1, g = g0 + g1, b = b0 + b1;
        std::uint8_t* d = dst + std::size_t{p} * 4;
        d[0] = chroma(kUr, kUg, kUb, r, g, b);
        d[1] = luma(r0, g0, b0);
        d[2] = chroma(kVr, kVg, kVb, r, g, b);
        d[3] = luma(r1, g1, b1);
    }
}

#if defined(__SSE2__)
// The same sums, four pairs at a time. One pair is widened to 16 bits (r g b a r g b a) and
// multiplied pairwise into 32 bits; kYg does not fit a 16-bit factor, so green goes in twice
// with half of it. The result lanes are the numerators of U, Y0, V, Y1.
inline __m128i uyvy_numerators(__m128i px) {
    const __m128i ky = _mm_setr_epi16(kYr, kYg / 2, kYg / 2, kYb, kYr, kYg / 2, kYg / 2, kYb);
    const __m128i kuv = _mm_setr_epi16(kUr, kUg, kUb, 0, kVr, kVg, kVb, 0);
    const __m128i sums = _mm_add_epi16(px, _mm_srli_si128(px, 8));
    const __m128i uv = _mm_madd_epi16(_mm_unpacklo_epi64(sums, sums), kuv);         // U U V V
    const __m128i rggb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0x94), 0x94);  // r g g b, twice
    const __m128i yy = _mm_madd_epi16(rggb, ky);                                    // Y0 Y0 Y1 Y1
    const __m128i lo = _mm_unpacklo_epi32(uv, yy), hi = _mm_unpackhi_epi32(uv, yy);
    const __m128i sum = _mm_add_epi32(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    const __m128i biased = _mm_add_epi32(
        sum, _mm_setr_epi32((128 << 17) + 65536, (16 << 16) + 32768, (128 << 17) + 65536, (16 << 16) + 32768));
    const __m128i luma_lanes = _mm_setr_epi32(0, -1, 0, -1);
    return _mm_or_si128(_mm_and_si128(luma_lanes, _mm_srai_epi32(biased, 16)),
                        _mm_andnot_si128(luma_lanes, _mm_srai_epi32(biased, 17)));
}

// The pairs done, a multiple of four. Eight pixels equal to the eight before them (transparent
// stretches, panels) reuse their bytes.
std::uint32_t uyvy_pairs_wide(const std::uint8_t* src, std::uint32_t pairs, std::uint8_t* dst, std::uint8_t* alpha) {
    const __m128i zero = _mm_setzero_si128();
    __m128i last_a = zero, last_b = zero;
    __m128i last_out = _mm_set1_epi32(0x10801080);  // transparent black: Y 16, U and V 128
    std::uint32_t p = 0;
    for (; p + 4 <= pairs; p += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::size_t{p} * 8));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::size_t{p} * 8 + 16));
        if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, last_a), _mm_cmpeq_epi8(b, last_b))) != 0xFFFF) {
            const __m128i q0 = uyvy_numerators(_mm_unpacklo_epi8(a, zero));
            const __m128i q1 = uyvy_numerators(_mm_unpackhi_epi8(a, zero));
            const __m128i q2 = uyvy_numerators(_mm_unpacklo_epi8(b, zero));
            const __m128i q3 = uyvy_numerators(_mm_unpackhi_epi8(b, zero));
            last_out = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
            last_a = a;
            last_b = b;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::size_t{p} * 4), last_out);
        if (alpha) {
            const __m128i a16 = _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha + std::size_t{p} * 2), _mm_packus_epi16(a16, a16));
        }
    }
    return p;
}
#else
std::uint32_t uyvy_pairs_wide(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint8_t*) { return 0; }
#endif

// One row; with `alpha` also the row of the alpha plane.
void uyvy_row(const std::uint8_t* src, std::uint32_t width, std::uint8_t* dst, std::uint8_t* alpha) {
    const std::uint32_t pairs = width / 2;
    const std::uint32_t done = uyvy_pairs_wide(src, pairs, dst, alpha);
    uyvy_pairs(src, done, pairs, dst);
    if (width % 2 != 0) {
        // An odd width leaves half a pair (the last pixel with itself): its bytes are U and Y only.
        const std::uint8_t* a = src + std::size_t{pairs} * 8;
        std::uint8_t* d = dst + std::size_t{pairs} * 4;
        d[0] = chroma(kUr, kUg, kUb, 2 * a[0], 2 * a[1], 2 * a[2]);
        d[1] = luma(a[0], a[1], a[2]);
    }
    if (alpha)
        for (std::uint32_t x = 2 * done; x < width; ++x) alpha[x] = src[std::size_t{x} * 4 + 3];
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
    if (pixels > 0) convert_rows(mode, rgba.data(), width, height, 0, height, out.data());
    return true;
}

void convert_rows(NdiPixelMode mode, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                  std::uint32_t first_row, std::uint32_t rows, std::uint8_t* out) {
    const std::size_t first = std::size_t{first_row} * width, pixels = std::size_t{rows} * width;
    switch (mode) {
        case NdiPixelMode::Rgba:
            std::memcpy(out + first * 4, rgba, pixels * 4);
            break;
        case NdiPixelMode::Bgra:
            for (std::size_t i = 0; i < pixels; ++i) {
                std::uint8_t* d = out + (first + i) * 4;
                d[0] = rgba[i * 4 + 2];
                d[1] = rgba[i * 4 + 1];
                d[2] = rgba[i * 4 + 0];
                d[3] = rgba[i * 4 + 3];
            }
            break;
        case NdiPixelMode::Uyvy:
        case NdiPixelMode::Uyva: {
            // The alpha plane follows the UYVY plane.
            std::uint8_t* alpha = mode == NdiPixelMode::Uyva ? out + std::size_t{width} * height * 2 + first : nullptr;
            for (std::uint32_t y = 0; y < rows; ++y)
                uyvy_row(rgba + std::size_t{y} * width * 4, width, out + (first + std::size_t{y} * width) * 2,
                         alpha ? alpha + std::size_t{y} * width : nullptr);
            break;
        }
    }
}

}  // namespace nv::waveform::ndi
