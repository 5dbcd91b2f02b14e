#include "waveform/cpu_raster.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "waveform/overlay.h"

namespace nv::waveform {
namespace {

std::shared_ptr<const PeakTrack> track_of(const test::FileSpec& s) {
    const auto b = test::peak_file(s);
    return std::make_shared<const PeakTrack>(build_track(*parse_peak_file(b), b.size()));
}

struct Picture {
    std::uint32_t w, h;
    std::vector<std::uint8_t> px;
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &px[(y * w + x) * 4]; }
};

Picture draw(const WaveformRenderer& r, std::uint32_t w, std::uint32_t h, Rgbaf bg = {0, 0, 0, 1},
             ColourOutput out = ColourOutput::Unconverted) {
    return {w, h, cpu_raster(raster_input(r, w, h, bg), out)};
}

WaveformRenderer flat_track(std::int8_t level, std::uint32_t width) {
    // 1001 peaks, all (-level, level), 100 a second: 10 s.
    test::FileSpec s{1, 100, 1, 1001, {}};
    for (int j = 0; j < 1001; ++j) s.peaks.insert(s.peaks.end(), {static_cast<std::int8_t>(-level), level});
    WaveformRenderer r;
    r.track = track_of(s);
    r.header = r.track->header;
    r.width = width;
    return r;
}

TEST(CpuRaster, NothingLoadedIsTransparent) {
    WaveformRenderer r;
    const auto p = draw(r, 20, 10, {0, 0, 0, 0});
    for (auto b : p.px) ASSERT_EQ(b, 0);
}

TEST(CpuRaster, StaticTrackFillsTheWidthWithGreyLeftOfThePlayhead) {
    auto r = flat_track(127, 200);
    r.static_mode = true;
    r.shown_position = 5.0;  // the middle
    r.show_playhead = false;
    const auto p = draw(r, 200, 100);
    // Envelope rows: y 0.9 at row 5, -0.9 at row 95.
    const auto* right = p.at(150, 5);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[1], 255);
    const auto* left = p.at(50, 5);
    EXPECT_EQ(left[0], left[1]);
    EXPECT_NEAR(left[1], 0.587 * 255, 1.0);
    // Between the envelopes only the strokes and the centre line: column 151 row 30 is a stroke.
    EXPECT_EQ(p.at(150, 30)[1], 255);
}

TEST(CpuRaster, TicksAreTwoPixelsWideAtTheSnappedPosition) {
    auto r = flat_track(0, 100);
    TickSet t;
    push_tick_quad(t.vertices, 0.0f, kTickInner, 1.0f, kBarColour);
    t.bar_vertex_count = t.beat_vertex_count = 6;
    t.min_beat_spacing = 1000.0f;
    r.ticks = std::make_shared<const TickSet>(t);
    r.zoom = 1.0f;
    r.shown_position = 5.0;  // track x 0 in the middle of the view
    r.show_overlay = false;
    const auto p = draw(r, 100, 150);
    for (std::uint32_t x = 47; x < 53; ++x) {
        const bool white = p.at(x, 2)[0] == 255;
        EXPECT_EQ(white, x == 49 || x == 50) << x;
    }
    EXPECT_EQ(p.at(49, 9)[0], 255);  // a fifteenth of 150 rows: rows 0-9
    EXPECT_EQ(p.at(49, 10)[0], 0);
}

TEST(CpuRaster, OverlayAndLoopBlendOverTheBackground) {
    auto r = flat_track(0, 100);
    r.zoom = 1.0f;
    r.shown_position = 5.0;
    r.loop_active = true;
    r.loop_start = 1.0;
    r.loop_end = 2.0;
    const auto p = draw(r, 100, 100);
    // The playhead: two white pixels at 80 % over black.
    EXPECT_NEAR(p.at(50, 20)[0], 204, 1);
    EXPECT_NEAR(p.at(51, 20)[0], 204, 1);
    // The loop band (x 10 to 20) at half alpha.
    EXPECT_NEAR(p.at(15, 20)[0], 108, 1);
    EXPECT_EQ(p.at(30, 20)[0], 0);
}

TEST(CpuRaster, SrgbOutputEncodes) {
    EXPECT_FLOAT_EQ(srgb_encode(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(srgb_encode(1.0f), 1.0f);
    EXPECT_NEAR(srgb_encode(0.5f), 0.7354f, 1e-3);
    auto r = flat_track(0, 100);
    r.zoom = 1.0f;
    r.shown_position = 5.0;
    const auto lin = draw(r, 100, 100, {0, 0, 0, 0});
    const auto enc = draw(r, 100, 100, {0, 0, 0, 0}, ColourOutput::SrgbEncoded);
    EXPECT_GT(enc.at(50, 20)[0], lin.at(50, 20)[0]);
    EXPECT_EQ(enc.at(50, 20)[3], lin.at(50, 20)[3]);
}

TEST(CpuRaster, GlowSpreadsLightBesideTheLines) {
    auto r = flat_track(60, 200);
    r.zoom = 1.0f;
    r.shown_position = 5.0;
    const auto sharp = draw(r, 200, 80);
    r.glow = true;
    const auto glow = draw(r, 200, 80);
    long sum_sharp = 0, sum_glow = 0;
    for (std::size_t i = 1; i < sharp.px.size(); i += 4) {
        sum_sharp += sharp.px[i];
        sum_glow += glow.px[i];
    }
    EXPECT_GT(sum_glow, sum_sharp);
    // Row 2 is far above the envelope (rows 19 and 61): dark without glow, lit only a little with it.
    EXPECT_EQ(sharp.at(60, 2)[1], 0);
}

// The NDI frame is drawn a band of rows at a time: each band must hold exactly the rows of the
// whole picture, for upright, slanted and flat lines, rectangles with fractional edges, thin
// triangles, a scissor that leaves the picture, and a picture that is not blank.
TEST(CpuRaster, ListsDrawnInBandsMatchTheWholePicture) {
    constexpr std::uint32_t kW = 61, kH = 47, kBand = 5;
    FloatImage base(kW, kH);
    for (std::size_t i = 0; i < base.px.size(); ++i) {
        const float v = static_cast<float>(i % 13) / 13.0f;
        base.px[i] = {v * 0.5f, 0.25f, v * v * 0.5f, v};
    }
    auto vx = [](float x, float y, float r, float g, float b, float a) { return ListVertex{x, y, r, g, b, a}; };
    const std::vector<ListVertex> lines = {
        vx(-0.31f, 0.93f, 1, 0, 0, 1),    vx(-0.31f, -0.77f, 1, 0, 0, 1),    // upright
        vx(-0.9f, -0.8f, 0, 1, 0, 0.6f),  vx(0.85f, 0.7f, 0, 1, 0, 0.6f),    // slanted, x major
        vx(0.2f, -1.3f, 0, 0, 1, 0.8f),   vx(0.35f, 1.2f, 0, 0, 1, 0.8f),    // steep, beyond both edges
        vx(-1.2f, 0.11f, 1, 1, 0, 0.5f),  vx(1.4f, 0.11f, 1, 1, 0, 0.5f),    // flat
        vx(0.6f, 0.4f, 1.5f, 0, 1, 0.9f), vx(0.6f, 0.4f, 1.5f, 0, 1, 0.9f),  // a point
    };
    std::vector<ListVertex> triangles;
    auto quad = [&](float x0, float y0, float x1, float y1, float a) {
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}})
            triangles.push_back(vx(x, y, 0.3f, 0.6f, 0.9f, a));
    };
    quad(-0.93f, 0.87f, 0.41f, -0.52f, 1.0f);
    quad(-0.2f, 0.33f, 0.77f, 0.31f, 0.7f);  // less than a row high
    quad(0.1f, 1.3f, 0.13f, -1.2f, 0.5f);    // less than a column wide, beyond the picture
    for (auto [x, y] :
         {std::pair{-0.7f, -0.9f}, {0.9f, 0.2f}, {-0.1f, 0.95f}, {0.5f, -0.6f}, {0.52f, 0.8f}, {0.49f, -0.61f}})
        triangles.push_back(vx(x, y, 0.9f, 0.2f, 0.1f, 0.75f));
    const ListUniform uniform{0.05f, 1.1f, -0.02f, 0.95f};
    const Viewport viewport{-3.25f, 4.5f, 70.0f, 35.75f};

    auto draw_all = [&](FloatImage& img, const RowBand& band) {
        draw_list(img, Primitive::Triangles, triangles, {}, {}, band);
        draw_list(img, Primitive::Lines, lines, uniform, viewport, band);
        draw_list(img, Primitive::Triangles, triangles, uniform, viewport, band);
        draw_list(img, Primitive::Lines, lines, {}, {}, band);
    };
    FloatImage whole = base;
    draw_all(whole, {});
    for (std::uint32_t top = 0; top < kH; top += kBand) {
        const std::uint32_t rows = std::min(kBand, kH - top);
        FloatImage band(kW, rows);
        std::copy_n(base.px.begin() + top * kW, rows * kW, band.px.begin());
        draw_all(band, {top, kH});
        for (std::uint32_t y = 0; y < rows; ++y)
            for (std::uint32_t x = 0; x < kW; ++x)
                ASSERT_EQ(band.at(x, y), whole.at(x, top + y)) << "x " << x << " y " << top + y;
    }
    EXPECT_NE(whole.px, base.px);

    // Lines picked by their first vertices, in the order given, are those lines drawn as a list.
    const std::vector<std::uint32_t> firsts = {6, 0, 4, 1000};  // past the end: ignored
    const std::vector<ListVertex> picked = {lines[6], lines[7], lines[0], lines[1], lines[4], lines[5]};
    FloatImage listed = base, by_index = base;
    draw_list(listed, Primitive::Lines, picked, uniform, viewport);
    draw_lines(by_index, lines, firsts, uniform, viewport);
    EXPECT_EQ(by_index.px, listed.px);
    EXPECT_NE(by_index.px, base.px);
}

}  // namespace
}  // namespace nv::waveform
