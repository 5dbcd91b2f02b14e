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

}  // namespace
}  // namespace nv::waveform
