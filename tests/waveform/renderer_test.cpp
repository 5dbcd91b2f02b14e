#include "waveform/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fixtures.h"
#include "waveform/bloom.h"
#include "waveform/overview.h"
#include "waveform/style.h"

namespace nv::waveform {
namespace {

constexpr std::int64_t kFrame = 16'666'667;  // 1/60 s

std::shared_ptr<const PeakTrack> track_of(const test::FileSpec& s) {
    const auto b = test::peak_file(s);
    return std::make_shared<const PeakTrack>(build_track(*parse_peak_file(b), b.size()));
}

WaveformRenderer loaded(const test::FileSpec& s) {
    WaveformRenderer r;
    r.track = track_of(s);
    r.header = r.track->header;
    return r;
}

TEST(RenderFrame, GlideJumpsFarAndEasesNear) {
    auto r = loaded(test::mono_track(10'000));
    std::int64_t now = 0;
    EXPECT_TRUE(r.advance(100, 40, false, now).redraw);  // the first call always draws

    r.target_position = 2.0;
    r.advance(100, 40, false, now += kFrame);
    EXPECT_EQ(r.shown_position, 2.0);

    r.target_position = 2.5;
    auto d = r.advance(100, 40, false, now += kFrame);
    EXPECT_NEAR(r.shown_position, 2.125, 1e-6);
    EXPECT_TRUE(d.redraw);
    EXPECT_TRUE(d.easing);

    // After a 2 s pause dt counts as 0.05 s: 1 - 0.75^3 of the gap, about 58 %.
    const double gap = r.target_position - r.shown_position;
    const double before = r.shown_position;
    r.advance(100, 40, false, now += 2'000'000'000);
    EXPECT_NEAR((r.shown_position - before) / gap, 1.0 - std::pow(0.75, 3.0), 1e-9);

    // A clock going backwards counts as no time.
    const double held = r.shown_position;
    r.advance(100, 40, false, now - 1'000'000'000);
    EXPECT_EQ(r.shown_position, held);
}

TEST(RenderFrame, RedrawDecisions) {
    auto r = loaded(test::mono_track(100));
    std::int64_t now = 0;
    EXPECT_TRUE(r.advance(50, 20, false, now).redraw);
    EXPECT_FALSE(r.advance(50, 20, false, now += kFrame).redraw);  // nothing moved
    EXPECT_TRUE(r.advance(50, 20, true, now += kFrame).redraw);    // forced
    EXPECT_TRUE(r.advance(51, 20, false, now += kFrame).redraw);   // resized
    r.glow = true;
    EXPECT_TRUE(r.advance(51, 20, false, now += kFrame).redraw);  // glow switched on: once
    EXPECT_FALSE(r.advance(51, 20, false, now += kFrame).redraw);
    EXPECT_EQ(bloom_size(1000), 250u);
    EXPECT_EQ(bloom_size(400), 100u);
    EXPECT_EQ(bloom_size(3), 1u);
}

// The glow laid over the picture: each pixel takes the bloom sampled at its centre, for picture
// sizes whose rows and columns fall on the bloom's texels unevenly (and a bloom one row high).
TEST(RenderFrame, BloomCompositeSamplesTheBloomAtEachPixel) {
    struct Case {
        std::uint32_t w, h, bw, bh;
    } cases[] = {{37, 23, 9, 5}, {16, 8, 4, 2}, {11, 3, 2, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << " over " << k.bw << " x " << k.bh);
        FloatImage scene(k.w, k.h), bloom(k.bw, k.bh);
        for (std::size_t i = 0; i < scene.px.size(); ++i)
            scene.px[i] = {0.01f * static_cast<float>(i % 97), 0.3f, 0.002f * static_cast<float>(i % 13), 0.5f};
        for (std::size_t i = 0; i < bloom.px.size(); ++i)
            bloom.px[i] = {0.1f * static_cast<float>(i % 7), 0.05f * static_cast<float>(i % 5), 0.2f, 0.1f * (i % 4)};
        const FloatImage out = bloom_composite(scene, bloom);
        for (std::uint32_t y = 0; y < k.h; ++y)
            for (std::uint32_t x = 0; x < k.w; ++x) {
                const Rgbaf b = bloom.sample((x + 0.5f) / k.w, (y + 0.5f) / k.h);
                const Rgbaf o = scene.at(x, y), got = out.at(x, y);
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], o[c] + 1.5f * b[c], 1e-5f) << x << "," << y;
                ASSERT_NEAR(got[3], std::clamp(std::max(o[3], 1.5f * b[3]), 0.0f, 1.0f), 1e-5f) << x << "," << y;
            }
    }
}

TEST(RenderFrame, ParamsScrollingAndStatic) {
    // 1001 peaks at 100 a second: the track spans 10 s.
    auto r = loaded(test::mono_track(1001));
    EXPECT_FALSE(WaveformRenderer{}.frame_params().waveform);  // nothing loaded: transparent
    r.shown_position = 2.5;
    r.zoom = 7.0f;
    auto p = r.frame_params();
    EXPECT_TRUE(p.waveform);
    EXPECT_FLOAT_EQ(p.playhead, -0.5f);
    EXPECT_FLOAT_EQ(p.offset, -0.5f);
    EXPECT_FLOAT_EQ(p.zoom, 7.0f);
    EXPECT_EQ(p.overlay_x, 0.0f);
    EXPECT_EQ(p.overlay_lines, 3u);
    r.show_playhead = false;
    EXPECT_EQ(r.frame_params().overlay_lines, 1u);
    r.static_mode = true;
    p = r.frame_params();
    EXPECT_EQ(p.offset, 0.0f);
    EXPECT_EQ(p.zoom, 1.0f);
    EXPECT_FLOAT_EQ(p.overlay_x, -0.5f);
    r.shown_position = 50.0;
    EXPECT_EQ(r.frame_params().played_boundary, 1.0f);
}

TEST(RenderFrame, TicksThinWithZoomAndVanishInStaticMode) {
    auto r = loaded(test::mono_track(110'001));
    TickSet t;
    t.bar_vertex_count = 12;
    t.beat_vertex_count = 48;
    t.min_beat_spacing = 50.0f;
    r.ticks = std::make_shared<const TickSet>(t);
    r.width = 1000;
    r.zoom = 100.0f;
    EXPECT_EQ(r.frame_params().tick_vertices, 48u);
    r.zoom = 10.0f;
    EXPECT_EQ(r.frame_params().tick_vertices, 12u);
    r.zoom = 1.0f;
    EXPECT_EQ(r.frame_params().tick_vertices, 0u);
    r.zoom = 100.0f;
    r.static_mode = true;
    EXPECT_EQ(r.frame_params().tick_vertices, 0u);
}

TEST(Styles, Table) {
    struct Case {
        int index;
        Rgb in;
        Rgb out;
    };
    const Hsv half{0.5f, 1.0f, 1.0f};
    const std::vector<Case> cases{
        {0, {0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}},
        {1, {0.2f, 0.4f, 0.6f}, {0.8f, 0.6f, 0.4f}},
        {2, {1.0f, 0.0f, 0.0f}, {0.299f * 0.65f + 0.315f, 0.299f * 0.65f, 0.299f * 0.65f}},
        {3, {0.0f, 0.0f, 0.0f}, {0.02f, 0.06f, 0.01f}},
        {3, {1.0f, 1.0f, 1.0f}, {0.35f * 1.6f, 1.2f, 0.18f * 1.6f}},
        {4, {0.0f, 0.0f, 0.0f}, {0.06f, 0.29f, 0.84f}},
        {4, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
        {5, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 1.0f}},
        {6, {0.3f, 0.2f, 0.1f}, {0.3f, 0.2f, 0.1f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const Rgb got = apply_style(c.index, half, c.in);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.out[i], 1e-4) << i;
    }
    // Static mode: grey left of the boundary, colour right of it.
    const Rgb grey = static_grey({1.0f, 0.0f, 0.0f}, -0.5f, 0.0f);
    for (float v : grey) EXPECT_NEAR(v, 0.299f, 1e-6);
    EXPECT_EQ(static_grey({1.0f, 0.0f, 0.0f}, 0.5f, 0.0f), (Rgb{1.0f, 0.0f, 0.0f}));
}

TEST(Overview, Columns) {
    // 1000 peaks over 2048 columns: each column takes peak u x 1000 / 2048.
    test::FileSpec s{1, 100, 1, 1000, {}};
    for (int j = 0; j < 1000; ++j) s.peaks.insert(s.peaks.end(), {0, static_cast<std::int8_t>(j % 128)});
    auto img = paint_overview(*track_of(s), 2048, 64);
    auto painted_top = [&](std::uint32_t u) {
        for (std::uint32_t y = 0; y < img.height; ++y)
            if (img.rgba[(y * img.width + u) * 4 + 3]) return static_cast<int>(y);
        return -1;
    };
    for (std::uint32_t u : {0u, 1u, 2u, 1000u, 2047u}) {
        const int v = static_cast<int>(u * 1000 / 2048) % 128;
        EXPECT_EQ(painted_top(u), static_cast<int>(std::lround(32.0 - v / 127.0 * 0.92 * 32.0))) << u;
    }

    // Silence: one pixel on row 32. Full scale: rows 3 to 61.
    auto rows = [](const OverviewImage& im) {
        std::vector<int> r;
        for (std::uint32_t y = 0; y < im.height; ++y)
            if (im.rgba[y * im.width * 4 + 3]) r.push_back(static_cast<int>(y));
        return r;
    };
    EXPECT_EQ(rows(paint_overview(*track_of({1, 100, 1, 1, {0, 0}}), 1, 64)), std::vector<int>{32});
    const auto full = rows(paint_overview(*track_of({1, 100, 1, 1, {-127, 127}}), 1, 64));
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(full.front(), 3);
    EXPECT_EQ(full.back(), 61);
    EXPECT_EQ(full.size(), 59u);
}

}  // namespace
}  // namespace nv::waveform
