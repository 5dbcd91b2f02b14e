// One line per pixel column against the level's full line list, both through the same
// rasteriser: the picture must look the same while far fewer fragments are filled.
#include "waveform/columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "fixtures.h"
#include "ndi/png_writer.h"
#include "waveform/cpu_raster.h"

namespace nv::waveform {
namespace {

// A 40 s track at 150 peaks a second: a varied envelope, colours changing along it, a quiet gap.
// (A column shows one colour: where neighbouring peaks' colours jump, the strokes of the earlier
// ones that reach past the last one's lose theirs, so the colours here change smoothly.)
PeakTrack varied_track() {
    const int n = 6000;
    test::FileSpec s{1, 150, 1, n, {}};
    std::vector<std::uint8_t> rgb;
    for (int j = 0; j < n; ++j) {
        const double env = 0.3 + 0.7 * std::fabs(std::sin(j * 0.013)) * (0.6 + 0.4 * std::sin(j * 0.21));
        const int hi = j > 3000 && j < 3300 ? 0 : static_cast<int>(120 * env);
        s.peaks.insert(s.peaks.end(), {static_cast<std::int8_t>(-hi * 0.8), static_cast<std::int8_t>(hi)});
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(255 * (j % 1000) / 1000),
                               static_cast<std::uint8_t>(80 + 100 * std::fabs(std::sin(j * 0.002))),
                               static_cast<std::uint8_t>(255 - 255 * (j % 1500) / 1500)});
    }
    auto b = test::peak_file(s);
    test::add_colours(b, n, rgb);
    return build_track(*parse_peak_file(b), b.size());
}

std::vector<ListVertex> list_of(std::span<const LineVertex> v) {
    std::vector<ListVertex> out;
    out.reserve(v.size());
    for (const auto& p : v) out.push_back({p.x, p.y, p.colour[0] / 255.0f, p.colour[1] / 255.0f, p.colour[2] / 255.0f, 1});
    return out;
}

std::vector<std::uint8_t> picture(std::span<const ListVertex> lines, float offset, float zoom, std::uint32_t w,
                                  std::uint32_t h) {
    FloatImage img(w, h);
    std::fill(img.px.begin(), img.px.end(), Rgbaf{0, 0, 0, 1});
    draw_list(img, Primitive::Lines, lines, {offset, zoom});
    return to_bytes(img, ColourOutput::Unconverted);
}

TEST(WaveformColumns, LookLikeTheFullLineListWithFewerFragments) {
    const auto track = varied_track();
    const std::uint32_t w = 640, h = 120;
    struct Case {
        float zoom;
        float offset;
    };
    // Zoomed out across the levels, and at a level's density limits (1 and nearly 4 entries a column).
    const std::vector<Case> cases{{1.0f, 0.0f}, {2.0f, 0.3f}, {6000.0f / 640 / 3.9f, -0.2f}, {9.3f, 0.05f},
                                  {0.5f, 0.0f}};
    const auto dir = std::filesystem::path(NV_ARTEFACTS) / "waveform";
    std::filesystem::create_directories(dir);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto [zoom, offset] = cases[k];
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const auto& level = track.levels[level_for(track, peaks_per_pixel(track, zoom, w))];
        ASSERT_TRUE(columns_apply(track, level, zoom, w));
        std::vector<LineVertex> columns;
        column_lines(level, offset, zoom, w, h, columns);
        EXPECT_LE(columns.size(), 2u * w);
        const auto before = picture(list_of(level.vertices), offset, zoom, w, h);
        const auto after = picture(list_of(columns), offset, zoom, w, h);
        ndi::test::write_png(dir / ("columns_before_" + std::to_string(k) + ".png"), before, w, h);
        ndi::test::write_png(dir / ("columns_after_" + std::to_string(k) + ".png"), after, w, h);
        // Colour within a few levels; and lit where the line list lights, whatever the colour.
        std::size_t close = 0, shape = 0;
        for (std::size_t i = 0; i < before.size(); i += 4) {
            bool ok = true;
            for (int c = 0; c < 3; ++c) ok = ok && std::abs(before[i + c] - after[i + c]) <= 8;
            close += ok;
            auto lit = [&](const std::vector<std::uint8_t>& p) { return p[i] + p[i + 1] + p[i + 2] > 0; };
            shape += lit(before) == lit(after);
        }
        const double share = static_cast<double>(close) / (w * h), same_shape = static_cast<double>(shape) / (w * h);
        std::printf("zoom %.3f: %.4f of pixels within 8 levels, %.4f lit alike\n", zoom, share, same_shape);
        EXPECT_GE(share, 0.99);
        EXPECT_GE(same_shape, 0.99);
    }
}

TEST(WaveformColumns, EdgesOfTheTrackAndFlatStretches) {
    // 1001 silent peaks: a flat line still fills one row per column, and only where the track is.
    test::FileSpec s{1, 100, 1, 1001, {}};
    for (int j = 0; j < 1001; ++j) s.peaks.insert(s.peaks.end(), {0, 0});
    const auto b = test::peak_file(s);
    const auto track = build_track(*parse_peak_file(b), b.size());
    const std::uint32_t w = 100, h = 50;
    const float zoom = 2.0f;  // the track fills half the view
    const auto& level = track.levels[level_for(track, peaks_per_pixel(track, zoom, w))];
    ASSERT_TRUE(columns_apply(track, level, zoom, w));
    std::vector<LineVertex> v;
    column_lines(level, 1.0f, zoom, w, h, v);  // the track's end in the middle of the view
    ASSERT_FALSE(v.empty());
    for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
        EXPECT_LE((v[k].x - 1.0f) * zoom, 2.0f / w);  // the last column reaches past the end
        EXPECT_NEAR(v[k].y - v[k + 1].y, 2.0f / h, 1e-5f);
    }
    EXPECT_NEAR(static_cast<double>(v.size()) / 2, 50.0, 1.0);
    const auto img = picture(list_of(v), 1.0f, zoom, w, h);
    int lit = 0;
    for (std::uint32_t x = 0; x < w; ++x)
        for (std::uint32_t y = 0; y < h; ++y) lit += img[(y * w + x) * 4 + 1] > 0;
    EXPECT_NEAR(lit, 50, 1);
}

}  // namespace
}  // namespace nv::waveform
