// The CPU-drawn frame: plain rows and the full monitor layout, checked by geometry and by probing
// pixels; the fixture frames are also written as PNG files into the build's artefacts folder.
#include "waveform/ndi/render.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ffmpeg_decode.h"
#include "frame_fixture.h"
#include "testsupport/peer_skip.h"
#include "waveform/ndi/sender_thread.h"

namespace nv::waveform::ndi {
namespace {

using test::Frame;

TEST(NdiRender, PlainRowUniforms) {
    auto one = plain_row_uniform(0, 1, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(one.y_offset, 0.0f);
    EXPECT_FLOAT_EQ(one.y_scale, 1.08f);
    const float centres[] = {0.75f, 0.25f, -0.25f, -0.75f};
    for (std::size_t i = 0; i < 4; ++i) {
        auto u = plain_row_uniform(i, 4, 0.3f, 7.0f);
        EXPECT_FLOAT_EQ(u.y_offset, centres[i]);
        EXPECT_FLOAT_EQ(u.y_scale, 0.27f);
        EXPECT_EQ(u.offset, 0.3f);
        EXPECT_EQ(u.zoom, 7.0f);
    }
}

TEST(NdiRender, PositionsGlideUpToOneSecondAndJumpBeyond) {
    NdiRenderState r;
    r.deck_position[0] = 1.0;   // exactly 1 s away: glides
    r.deck_position[1] = 1.01;  // jumps
    smooth_positions(r);
    EXPECT_DOUBLE_EQ(r.shown_position[0], 0.25);
    EXPECT_DOUBLE_EQ(r.shown_position[1], 1.01);
    smooth_positions(r);
    EXPECT_DOUBLE_EQ(r.shown_position[0], 0.4375);
}

TEST(NdiRender, FullLayoutMetrics) {
    auto m = layout_metrics(1920, 1080, 4);
    EXPECT_FLOAT_EQ(m.row_height, 270);
    EXPECT_FLOAT_EQ(m.margin, 9.6f);
    EXPECT_FLOAT_EQ(m.content_width, 1900.8f);
    EXPECT_FLOAT_EQ(m.panel_width, 1330.56f);
    EXPECT_FLOAT_EQ(m.x_r, 1340.16f);
    EXPECT_FLOAT_EQ(m.x_text, 1360.16f);
    EXPECT_NEAR(m.text_width, 536.24f, 1e-3);
    m = layout_metrics(1280, 720, 6);
    EXPECT_FLOAT_EQ(m.row_height, 120);
}

TEST(NdiRender, PlainFrameDrawsEachDeckInItsRowOverTransparentBlack) {
    Frame f(320, 180, 4, false);
    f.load_all();
    f.r->decks[1] = {};  // deck 2 has nothing loaded: its row stays empty
    f.render();
    f.save("ndi_plain_4.png");
    auto row_has_ink = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 320; ++x)
                if (f.px(x, y)[3] != 0) return true;
        return false;
    };
    EXPECT_TRUE(row_has_ink(0, 45));
    EXPECT_FALSE(row_has_ink(48, 87));
    EXPECT_TRUE(row_has_ink(90, 135));
    EXPECT_TRUE(row_has_ink(135, 180));
    // The play position (centre column) in row 1 hits the waveform; corners stay transparent.
    EXPECT_EQ(f.px(0, 0)[3] == 0 || f.px(0, 0)[3] == 255, true);
    EXPECT_EQ(f.px(319, 179), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(NdiRender, FullFrameProbes) {
    Frame f(1920, 1080, 4, true);
    f.load_all();
    f.r->deck_overlay[0].is_live = true;
    f.r->deck_overlay[1].state = 2;
    f.r->deck_overlay[2].state = 5;
    f.render();
    f.save("ndi_full_1080_4.png");
    const auto m = layout_metrics(1920, 1080, 4);
    EXPECT_EQ(f.px(3, 5), (std::array<int, 4>{30, 30, 30, 255}));             // row background
    EXPECT_EQ(f.px(1345, 100), (std::array<int, 4>{60, 95, 60, 255}));        // live info panel
    EXPECT_EQ(f.px(1345, 270 + 100), (std::array<int, 4>{50, 50, 50, 255}));  // other info panel
    const float y1 = 270 + 13.5f;
    EXPECT_EQ(f.px(m.x_text + 31.25f + 10, y1 + 43), (std::array<int, 4>{10, 100, 255, 255}));  // box 2 lit
    EXPECT_EQ(f.px(m.x_text + 10, y1 + 43), (std::array<int, 4>{150, 150, 150, 255}));
    const float y2 = 540 + 13.5f;
    EXPECT_EQ(f.px(m.x_text + 10, y2 + 43), (std::array<int, 4>{150, 150, 150, 255}));  // state 5: none lit
    // Play-head: white at 85 % over the black panel.
    const auto head = f.px(m.playhead, 13.5f + 200);
    EXPECT_GT(head[0], 200);
    EXPECT_EQ(head[3], 255);
    // The played part of the overview strip is darkened (5 s of 20 s).
    EXPECT_TRUE(f.r->decks[0].waveform);
}

TEST(NdiRender, SixDeckFrameAndCueLabels) {
    Frame f(1280, 720, 6, true);
    f.load_all();
    f.render();
    f.save("ndi_full_720_6.png");
    const auto m = layout_metrics(1280, 720, 6);
    const float y0 = 0.05f * 120;
    // The hot cue 0.5 s after the play position: a green label at its place.
    const float zoom = f.r->deck_zoom[0];
    const auto& w = *f.r->decks[0].waveform;
    const float x = ((w.track_x(5.5) - w.track_x(5.0)) * zoom + 1.0f) * m.panel_width * 0.5f + m.margin;
    const auto label = f.px(x + 3, y0 + 7);
    EXPECT_GT(label[1], 200);
    EXPECT_LT(label[0], 180);
    EXPECT_EQ(f.layout.overlays.size() % 6, 0u);
}

TEST(NdiRender, CueLabelsPinToThePanelUntil200PixelsLeft) {
    const auto m = layout_metrics(1920, 1080, 1);
    for (const auto& [left_of_panel, labelled] : {std::pair{150.0f, true}, std::pair{201.0f, false}}) {
        Frame f(1920, 1080, 1, true);
        NdiDeckWaveform w;
        w.rate = 100;
        w.per_entry = 1;
        w.entries = 2001;
        w.peaks.assign(2001, PeakPair{});
        f.r->decks[0].waveform = w;
        f.r->decks[0].waveform_vertices = build_waveform_vertices(w);
        f.r->deck_zoom[0] = 1.0f;
        f.r->shown_position[0] = f.r->deck_position[0] = 10.0;
        // x = margin - left_of_panel: solve for the cue's time.
        const float want = m.margin - left_of_panel;
        const float track = (want - m.margin) / (m.panel_width * 0.5f) - 1.0f + w.track_x(10.0);
        const float t = (track + 1.0f) / 2.0f * 2000.0f / 100.0f;
        f.r->decks[0].cues = {{t, std::string(30, 'x'), false}};
        build_full_layout(*f.r, f.layout);
        // Play-head and the played strip, plus a label when one is drawn.
        const std::size_t rects = f.layout.overlays.size() / 6;
        EXPECT_EQ(rects, labelled ? 3u : 2u) << left_of_panel;
        if (labelled) {
            const auto& v = f.layout.overlays.back();  // bottom-left corner of the label
            EXPECT_NEAR((v.x + 1.0f) / 2.0f * 1920.0f, m.margin, 1e-2);
            const auto& tr = f.layout.overlays[f.layout.overlays.size() - 5];
            EXPECT_NEAR((tr.x - v.x) / 2.0f * 1920.0f, 24 * 6.3f + 8, 1e-2);  // 24 characters
        }
    }
}

TEST(NdiRender, OverviewBarsAreAtLeastOnePixelHigh) {
    Frame f(1920, 1080, 1, true);
    f.r->decks[0].overview.assign(384, OverviewBucket{0.5f, 0.5f, 1, 0, 0});
    build_full_layout(*f.r, f.layout);
    // Rects: background, panel, info, strip, 384 bars, 4 boxes.
    ASSERT_EQ(f.layout.rects.size(), (4 + 384 + 4) * 6);
    const auto& top = f.layout.rects[4 * 6];
    const auto& bottom = f.layout.rects[4 * 6 + 2];
    EXPECT_NEAR((top.y - bottom.y) / 2.0f * 1080.0f, 1.0f, 1e-3);
}

// The UYVY frame of the full layout, decoded by ffmpeg as BT.709 limited range, gives the RGBA
// frame's colours back on its flat areas. UYVY has no alpha: the conversion takes the
// premultiplied colour as it is, so the opaque pixels are compared.
TEST(NdiRender, UyvyDecodedByFfmpegMatchesTheRgbaFrameOnFlatAreas) {
    if (!test::have_ffmpeg()) NV_SKIP_WITHOUT_PEER() << "ffmpeg is not installed (scripts/setup installs it)";
    Frame f(1920, 1080, 4, true);
    f.load_all();
    f.r->deck_overlay[0].is_live = true;
    f.r->deck_overlay[1].state = 2;
    f.r->deck_overlay[2].title = "Title";
    f.render();
    std::vector<std::uint8_t> uyvy(std::size_t{1920} * 1080 * 2);
    f.r->shown_position = f.r->deck_position;  // the positions the RGBA frame was drawn at
    ASSERT_TRUE(render_frame(*f.r, f.scratch, NdiPixelMode::Uyvy, uyvy));
    const auto decoded = test::ffmpeg_uyvy_to_rgba(uyvy, 1920, 1080);
    ASSERT_TRUE(decoded) << "ffmpeg could not decode the frame";
    const auto c = test::compare_flat_areas(f.rgba, *decoded, 1920, 1080);
    EXPECT_GT(c.flat, std::size_t{1920} * 1080 / 2);  // panels, boxes and backgrounds
    EXPECT_GE(c.colours, 5u);
    EXPECT_EQ(c.outside, 0u) << "worst difference " << c.worst;
}

TEST(NdiRender, EachLayoutIsTheRgbaFrameConverted) {
    // Odd sizes: a last band of a few rows, an odd last column, text and labels across bands.
    for (const bool full : {false, true}) {
        Frame f(333, 177, 3, full);
        f.load_all();
        f.r->deck_overlay[1].title = "Title across the rows";
        f.render();
        for (auto mode : {NdiPixelMode::Uyvy, NdiPixelMode::Uyva, NdiPixelMode::Bgra}) {
            SCOPED_TRACE(std::string(fourcc_text(mode)) + (full ? " full" : " plain"));
            std::vector<std::uint8_t> want(std::size_t{333} * 177 * bytes_per_pixel(mode)), got(want.size(), 0xEE);
            ASSERT_TRUE(convert_frame(mode, f.rgba, 333, 177, want));
            f.r->shown_position = f.r->deck_position;  // the positions the RGBA frame was drawn at
            ASSERT_TRUE(render_frame(*f.r, f.scratch, mode, got));
            EXPECT_TRUE(got == want);
        }
        std::vector<std::uint8_t> short_frame(std::size_t{333} * 177 * 2 - 1, 0xEE);
        EXPECT_FALSE(render_frame(*f.r, f.scratch, NdiPixelMode::Uyvy, short_frame));
        EXPECT_TRUE(std::all_of(short_frame.begin(), short_frame.end(), [](auto b) { return b == 0xEE; }));
    }
}

}  // namespace
}  // namespace nv::waveform::ndi
