// The text engine on its own: lines, wrapping, alignment, clipping and the linear blend into the
// sRGB-encoded, premultiplied frame.
#include "waveform/ndi/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace nv::waveform::ndi {
namespace {

TextEngine engine() {
    auto e = TextEngine::create();
    EXPECT_TRUE(e.has_value()) << e.error();
    return std::move(*e);
}

std::set<float> baselines(const ShapedText& t) {
    std::set<float> ys;
    for (const auto& g : t.glyphs) ys.insert(g.y);
    return ys;
}

TEST(NdiText, LinesWrapAtSpacesAndStopAtTheAreasLastWholeLine) {
    auto e = engine();
    ShapedText t;
    const TextStyle sans{FontFamily::SansSerif, 15.0f, TextAlign::Left};
    const float line = 1.15f * 15.0f;
    const std::string words = "one two three four zero six seven eight nine ten";  // no ligatures

    e.layout(words, sans, 2000.0f, line + 2, t);  // wide: one line
    EXPECT_EQ(baselines(t).size(), 1u);
    EXPECT_EQ(t.glyphs.size(), 39u);  // spaces draw nothing

    e.layout(words, sans, 90.0f, 3 * line + 2, t);  // narrow, three lines high: wraps, the rest is cut
    auto ys = baselines(t);
    ASSERT_EQ(ys.size(), 3u);
    EXPECT_NEAR(*ys.rbegin() - *ys.begin(), 2 * line, 1e-3);
    for (const auto& g : t.glyphs) EXPECT_LT(g.x, 90.0f);

    e.layout("Track:\nTitle", sans, 500.0f, 2 * line + 2, t);  // a line break starts a line
    EXPECT_EQ(baselines(t).size(), 2u);

    e.layout(words, sans, 90.0f, line + 2, t);  // one line high: no wrapping, clipped when drawn
    EXPECT_EQ(baselines(t).size(), 1u);
    EXPECT_EQ(t.glyphs.size(), 39u);

    e.layout(words, sans, 500.0f, line - 1, t);  // not even one line fits
    EXPECT_TRUE(t.glyphs.empty());
}

TEST(NdiText, RightAlignmentEndsAtTheAreasRightEdge) {
    auto e = engine();
    ShapedText left, right;
    const TextStyle seg{FontFamily::SevenSegment, 26.0f, TextAlign::Left};
    e.layout("01:02:03:04", seg, 400.0f, 34.0f, left);
    e.layout("01:02:03:04", {FontFamily::SevenSegment, 26.0f, TextAlign::Right}, 400.0f, 34.0f, right);
    ASSERT_EQ(left.glyphs.size(), 11u);  // the seven-segment face has every character
    ASSERT_EQ(right.glyphs.size(), left.glyphs.size());
    const float shift = right.glyphs[0].x - left.glyphs[0].x;
    EXPECT_GT(shift, 150.0f);
    EXPECT_LT(right.glyphs.back().x, 400.0f);
    EXPECT_GT(right.glyphs.back().x, 360.0f);
}

// A 100 x 40 frame of opaque (50, 50, 50) with white text in an area inside it.
struct Canvas {
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(100 * 40 * 4);
    Canvas() {
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 50, rgba[i + 3] = 255;
    }
    int at(int x, int y, int c = 0) const { return rgba[(static_cast<std::size_t>(y) * 100 + x) * 4 + c]; }
};

TEST(NdiText, GlyphsBlendInLinearLightAndStayInsideTheirArea) {
    auto e = engine();
    ShapedText t;
    e.layout("WWWWWWWWWWWW", {FontFamily::SansSerif, 20.0f, TextAlign::Left}, 40.5f, 30.0f, t);
    Canvas c;
    e.draw(t, 10.0f, 5.0f, 40.5f, 30.0f, {210, 210, 210, 255}, c.rgba, 100, 40);
    int inked = 0, full = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            const int v = c.at(x, y);
            if (v == 50) continue;
            ++inked;
            EXPECT_TRUE(x >= 10 && x < 51 && y >= 5 && y < 35) << x << "," << y;  // floor/ceil of the area
            EXPECT_EQ(c.at(x, y, 1), v);
            EXPECT_EQ(c.at(x, y, 3), 255);  // opaque stays opaque
            EXPECT_GT(v, 50);
            EXPECT_LE(v, 210);
            if (v == 210) ++full;
        }
    EXPECT_GT(inked, 100);
    EXPECT_GT(full, 10);

    // Half coverage over black in linear light is far brighter than half the sRGB byte.
    ShapedText one;
    e.layout("O", {FontFamily::SansSerif, 20.0f, TextAlign::Left}, 40.0f, 30.0f, one);
    std::vector<std::uint8_t> clear(100 * 40 * 4, 0);
    e.draw(one, 10.25f, 5.0f, 40.0f, 30.0f, {255, 255, 255, 255}, clear, 100, 40);
    bool partial = false;
    for (std::size_t i = 0; i < clear.size(); i += 4)
        if (clear[i + 3] > 100 && clear[i + 3] < 160) {
            partial = true;
            EXPECT_GT(clear[i], clear[i + 3]);  // premultiplied and sRGB-encoded: ~188 for 50 %
        }
    EXPECT_TRUE(partial);
}

TEST(NdiText, TextDrawnABandOfRowsAtATimeMatchesTheWholeFrame) {
    auto e = engine();
    ShapedText t;
    e.layout("Track:\nWrapped words over rows", {FontFamily::SansSerif, 15.0f, TextAlign::Left}, 60.0f, 36.0f, t);
    Canvas whole;
    e.draw(t, 12.5f, 2.25f, 60.0f, 36.0f, {230, 230, 230, 255}, whole.rgba, 100, 40);
    Canvas bands;
    for (std::uint32_t top = 0; top < 40; top += 7) {
        const std::size_t rows = std::min<std::uint32_t>(7, 40 - top);
        std::span<std::uint8_t> band(bands.rgba.data() + std::size_t{top} * 400, rows * 400);
        e.draw(t, 12.5f, 2.25f, 60.0f, 36.0f, {230, 230, 230, 255}, band, 100, 40, top);
    }
    EXPECT_TRUE(bands.rgba == whole.rgba);
    EXPECT_NE(whole.rgba, Canvas().rgba);
    // Rows that are not whole, or reach past the frame, draw nothing.
    Canvas c;
    e.draw(t, 12.5f, 2.25f, 60.0f, 36.0f, {230, 230, 230, 255}, std::span(c.rgba).first(399), 100, 40);
    e.draw(t, 12.5f, 2.25f, 60.0f, 36.0f, {230, 230, 230, 255}, std::span(c.rgba).first(800), 100, 40, 39);
    EXPECT_TRUE(c.rgba == Canvas().rgba);
}

TEST(NdiText, HostileTextIsHandled) {
    auto e = engine();
    ShapedText t;
    const TextStyle sans{FontFamily::SansSerif, 15.0f, TextAlign::Left};
    e.layout(std::string("\xff\xfe\xc3(", 4), sans, 300.0f, 20.0f, t);  // malformed UTF-8
    EXPECT_FALSE(t.glyphs.empty());
    e.layout(std::string(1'000'000, 'x'), sans, 300.0f, 1e9f, t);  // cut before laying out
    EXPECT_LE(t.glyphs.size(), 4096u);
    e.layout("x", {FontFamily::SansSerif, std::numeric_limits<float>::quiet_NaN(), TextAlign::Left}, 300.0f, 20.0f, t);
    EXPECT_TRUE(t.glyphs.empty());
    Canvas c;
    e.layout("Off the frame", sans, 300.0f, 20.0f, t);
    e.draw(t, -500.0f, 90.0f, 300.0f, 20.0f, {255, 255, 255, 255}, c.rgba, 100, 40);  // nothing lands
    EXPECT_TRUE(std::all_of(c.rgba.begin(), c.rgba.end(), [](auto b) { return b == 50 || b == 255; }));
}

}  // namespace
}  // namespace nv::waveform::ndi
