// The four frame layouts: exact bytes of small frames, and the rule that picks the layout.
#include "waveform/ndi/pixel_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace nv::waveform::ndi {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes convert(NdiPixelMode mode, const Bytes& rgba, std::uint32_t w, std::uint32_t h) {
    Bytes out(static_cast<std::size_t>(w) * h * bytes_per_pixel(mode), 0xEE);
    EXPECT_TRUE(convert_frame(mode, rgba, w, h, out));
    return out;
}

// Row 1: opaque red, opaque blue; row 2: half-transparent white (premultiplied), transparent black.
const Bytes kFrame = {255, 0, 0, 255, 0, 0, 255, 255, 128, 128, 128, 128, 0, 0, 0, 0};

TEST(NdiPixelFormat, ExactBytesOfATwoByTwoFrame) {
    EXPECT_EQ(convert(NdiPixelMode::Rgba, kFrame, 2, 2), kFrame);
    EXPECT_EQ(convert(NdiPixelMode::Bgra, kFrame, 2, 2),
              (Bytes{0, 0, 255, 255, 255, 0, 0, 255, 128, 128, 128, 128, 0, 0, 0, 0}));
    // BT.709 limited: red Y 63, blue Y 32, the pair's chroma averaged (U 171, V 179); grey 128
    // gives Y 126, black Y 16, chroma neutral.
    const Bytes uyvy = {171, 63, 179, 32, 128, 126, 128, 16};
    EXPECT_EQ(convert(NdiPixelMode::Uyvy, kFrame, 2, 2), uyvy);
    Bytes uyva = uyvy;
    uyva.insert(uyva.end(), {255, 255, 128, 0});
    EXPECT_EQ(convert(NdiPixelMode::Uyva, kFrame, 2, 2), uyva);
}

TEST(NdiPixelFormat, PrimariesAndExtremesMatchTheStandardLevels) {
    struct Case {
        std::uint8_t r, g, b;
        std::uint8_t y, u, v;
    };
    for (const auto& c : {Case{255, 255, 255, 235, 128, 128}, Case{0, 0, 0, 16, 128, 128},
                          Case{255, 0, 0, 63, 102, 240}, Case{0, 255, 0, 173, 42, 26}, Case{0, 0, 255, 32, 240, 118}}) {
        const Bytes px = {c.r, c.g, c.b, 255, c.r, c.g, c.b, 255};
        EXPECT_EQ(convert(NdiPixelMode::Uyvy, px, 2, 1), (Bytes{c.u, c.y, c.v, c.y}))
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(NdiPixelFormat, OddWidthKeepsTwoBytesAPixel) {
    const Bytes px = {255, 255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255};
    EXPECT_EQ(convert(NdiPixelMode::Uyvy, px, 3, 1), (Bytes{128, 235, 128, 16, 102, 63}));
}

// Long rows are converted several pairs at a time: every pair of a 37-pixel row (odd, so a half
// pair ends it), repeated blocks included, matches the same pair converted on its own, and the alpha plane follows.
TEST(NdiPixelFormat, WideRowsMatchPairsOnTheirOwn) {
    constexpr std::uint32_t kWidth = 37;
    Bytes row;
    std::uint32_t seed = 12345;
    for (std::uint32_t i = 0; i < kWidth * 4; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Extremes as well as mid values: 0 and 255 push the sums to their limits.
        const std::uint8_t v = static_cast<std::uint8_t>(seed >> 16);
        row.push_back(i % 7 == 0 ? 255 : i % 11 == 0 ? 0 : v);
    }
    // Eight equal pixels reuse the bytes of the eight before: two blocks of transparent black
    // open the row (the first has nothing before it) and the fourth block repeats the third.
    std::fill(row.begin(), row.begin() + 64, std::uint8_t{0});
    std::copy(row.begin() + 64, row.begin() + 96, row.begin() + 96);
    const Bytes two_rows = [&] {
        Bytes b = row;
        b.insert(b.end(), row.rbegin(), row.rend());
        return b;
    }();
    const Bytes uyva = convert(NdiPixelMode::Uyva, two_rows, kWidth, 2);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < kWidth; x += 2) {
            const std::uint8_t* px = two_rows.data() + (y * kWidth + x) * 4;
            const std::uint32_t n = x + 1 < kWidth ? 2 : 1;
            const Bytes alone = convert(NdiPixelMode::Uyvy, Bytes(px, px + 4 * n), n, 1);
            const Bytes got(uyva.begin() + (y * kWidth + x) * 2, uyva.begin() + (y * kWidth + x + n) * 2);
            EXPECT_EQ(got, alone) << "row " << y << " pixel " << x;
            for (std::uint32_t k = 0; k < n; ++k) EXPECT_EQ(uyva[kWidth * 2 * 2 + y * kWidth + x + k], px[k * 4 + 3]);
        }
    const Bytes uyvy = convert(NdiPixelMode::Uyvy, two_rows, kWidth, 2);
    EXPECT_TRUE(std::equal(uyvy.begin(), uyvy.end(), uyva.begin()));
}

TEST(NdiPixelFormat, WrongSizesAreRefused) {
    Bytes out(8);
    EXPECT_FALSE(convert_frame(NdiPixelMode::Uyvy, kFrame, 2, 1, out));  // input too long
    EXPECT_FALSE(convert_frame(NdiPixelMode::Uyva, kFrame, 2, 2, out));  // output too short
    EXPECT_TRUE(convert_frame(NdiPixelMode::Uyvy, {}, 0, 0, std::span<std::uint8_t>{}));
}

TEST(NdiPixelFormat, FourccStrideAndHelperFormat) {
    struct Case {
        NdiPixelMode mode;
        const char* fourcc;
        std::size_t bpp, stride;
        std::uint32_t helper;
    };
    for (const auto& c : {Case{NdiPixelMode::Rgba, "RGBA", 4, 7680, 0}, Case{NdiPixelMode::Uyvy, "UYVY", 2, 3840, 1},
                          Case{NdiPixelMode::Uyva, "UYVA", 3, 3840, 1}, Case{NdiPixelMode::Bgra, "BGRA", 4, 7680, 2}}) {
        EXPECT_EQ(fourcc_text(c.mode), c.fourcc);
        EXPECT_EQ(fourcc_code(c.mode), static_cast<std::uint32_t>(c.fourcc[0]) | c.fourcc[1] << 8 | c.fourcc[2] << 16 |
                                           static_cast<std::uint32_t>(c.fourcc[3]) << 24);
        EXPECT_EQ(bytes_per_pixel(c.mode), c.bpp);
        EXPECT_EQ(line_stride(c.mode, 1920), c.stride);
        EXPECT_EQ(helper_format(c.mode), c.helper);
    }
}

TEST(NdiPixelFormat, ModeRuleBothWays) {
    struct Case {
        PixelModeInputs in;
        NdiPixelMode want;
    };
    using M = NdiPixelMode;
    // video_out_active, keying, gpu_yuv, force_rgba, enabled, full_ui
    for (const auto& c : {
             Case{{true, true, true, false, true, false}, M::Bgra},    // keyed card wins
             Case{{true, true, false, false, true, false}, M::Rgba},   // keyed card without YUV
             Case{{false, false, true, false, true, false}, M::Uyva},  // plain layout to NDI
             Case{{false, false, true, false, true, true}, M::Uyvy},   // full layout to NDI
             Case{{true, false, true, false, false, false}, M::Uyvy},  // card only
             Case{{false, false, true, true, true, false}, M::Rgba},   // forced while NDI is on
             Case{{true, false, true, true, false, false}, M::Uyvy},   // forcing needs NDI on
             Case{{false, false, false, false, true, false}, M::Rgba},
             Case{{true, true, true, true, true, true}, M::Bgra},  // keying beats forcing
         }) {
        EXPECT_EQ(choose_pixel_mode(c.in), c.want)
            << c.in.video_out_active << c.in.keying << c.in.gpu_yuv << c.in.force_rgba << c.in.enabled << c.in.full_ui;
    }
}

}  // namespace
}  // namespace nv::waveform::ndi
