#include "waveform/peak_file.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "waveform/geometry.h"

namespace nv::waveform {
namespace {

using test::FileSpec;
using test::peak_file;

struct HeaderCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: loads
};

std::vector<std::uint8_t> bytes_of(FileSpec s, std::size_t extra_peak_bytes = 0) {
    auto b = peak_file(s);
    b.resize(b.size() + extra_peak_bytes, 0);
    return b;
}

TEST(PeakFile, HeaderChecksInOrderWithTheirTexts) {
    const std::vector<HeaderCase> cases{
        {"23 bytes", std::vector<std::uint8_t>(23, 0), "File too small"},
        {"24 bytes, 2 mono peaks", bytes_of({1, 100, 1, 2, {}}), "File too small for peak data"},
        {"28 bytes, 2 mono peaks", bytes_of({1, 100, 1, 2, {}}, 4), ""},
        {"length and channels 0", bytes_of({0, 100, 1, 0, {}}), "Invalid waveform length: 0"},
        {"negative length", bytes_of({1, 100, 1, -5, {}}), "Invalid waveform length: -5"},
        {"channels 0", bytes_of({0, 100, 1, 2, {}}, 4), "Invalid channel count: 0"},
        {"channels 17", bytes_of({17, 100, 1, 2, {}}, 68), "Invalid channel count: 17"},
        {"rate numerator 0", bytes_of({1, 0, 1, 2, {}}, 4), "Invalid sample rate: 0/1"},
        {"rate denominator -1", bytes_of({1, 100, -1, 2, {}}, 4), "Invalid sample rate: 100/-1"},
        {"rate denominator 0", bytes_of({1, 100, 0, 2, {}}, 4), "Invalid sample rate: 100/0"},
        {"too long", bytes_of({1, 100, 1, 2'097'153, {}}), "Waveform too long: 2097153"},
        // The largest header the caps allow claims 64 MiB of peaks: the size check refuses it
        // without allocating.
        {"largest claim, short file", bytes_of({16, 100, 1, 2'097'152, {}}, 100), "File too small for peak data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parse_peak_file(c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << r.error().text;
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
            EXPECT_EQ(r.error().text, c.error);
        }
    }
}

TEST(PeakFile, TwoChannelsMixDownTruncatingTowardZero) {
    const auto r = parse_peak_file(peak_file({2, 100, 1, 1, {-100, 50, -51, 70}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pairs[0], (PeakPair{-75, 60}));
    // -3 / 2 truncates to -1, not -2.
    const auto odd = parse_peak_file(peak_file({2, 100, 1, 1, {-1, 1, -2, 2}}));
    EXPECT_EQ(odd->pairs[0], (PeakPair{-1, 1}));
}

TEST(PeakFile, ColourSections) {
    const FileSpec two{1, 100, 1, 2, {-1, 1, -2, 2}};
    struct Case {
        const char* name;
        std::uint32_t count;
        std::vector<std::uint8_t> rgb;
        const char* tag;
        std::vector<Rgba8> expected;
    };
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    const std::vector<Case> cases{
        {"one per peak", 2, {255, 0, 0, 0, 0, 255}, "CLRS", {red, blue}},
        {"more colours than peaks", 3, {255, 0, 0, 0, 0, 255, 255, 255, 255}, "CLRS", {red, blue}},
        {"fewer colours than peaks", 1, {255, 255, 255}, "CLRS", {white, kGreen}},
        {"cut short", 2, {255, 0, 0}, "CLRS", {kGreen, kGreen}},
        {"wrong tag", 2, {255, 0, 0, 0, 0, 255}, "CLRX", {kGreen, kGreen}},
        {"count beyond any file", 0xFFFFFFFFu, {1, 2, 3}, "CLRS", {kGreen, kGreen}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = peak_file(two);
        test::add_colours(b, c.count, c.rgb, c.tag);
        const auto r = parse_peak_file(b);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->colours, c.expected);
    }
    // A tag with nothing after it is no colour section.
    auto b = peak_file(two);
    b.insert(b.end(), {'C', 'L', 'R', 'S'});
    EXPECT_EQ(parse_peak_file(b)->colours, (std::vector<Rgba8>{kGreen, kGreen}));
}

TEST(PeakGeometry, LineListHasSixPerGapPlusTwo) {
    auto b = peak_file({1, 100, 1, 2, {-127, 127, 0, 0}});
    auto track = build_track(*parse_peak_file(b), b.size());
    const auto& v = track.peaks().vertices;
    ASSERT_EQ(v.size(), 8u);
    // Peak 0 at x -1: stroke from +0.9 (min -127) to -0.9 (max 127), then the joins to peak 1.
    EXPECT_EQ(v[0], (LineVertex{-1.0f, 0.9f, kGreen}));
    EXPECT_EQ(v[1], (LineVertex{-1.0f, -0.9f, kGreen}));
    EXPECT_EQ(v[2], (LineVertex{-1.0f, -0.9f, kGreen}));
    EXPECT_EQ(v[3], (LineVertex{1.0f, 0.0f, kGreen}));
    EXPECT_EQ(v[4], (LineVertex{-1.0f, 0.9f, kGreen}));
    EXPECT_EQ(v[5], (LineVertex{1.0f, 0.0f, kGreen}));
    EXPECT_EQ(v[6].x, 1.0f);
    EXPECT_EQ(v[7].x, 1.0f);

    const auto big = test::peak_file(test::mono_track(5000));
    const auto t = build_track(*parse_peak_file(big), big.size());
    EXPECT_EQ(t.peaks().vertices.size(), 6u * 4999 + 2);
}

TEST(PeakGeometry, SinglePeakSitsAtTheCentre) {
    auto b = peak_file({1, 100, 1, 1, {-10, 10}});
    const auto t = build_track(*parse_peak_file(b), b.size());
    ASSERT_EQ(t.peaks().vertices.size(), 2u);
    EXPECT_EQ(t.peaks().vertices[0].x, 0.0f);
    EXPECT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(track_x(5.0, t.header), 999.0f);  // divisor max(N - 1, 1)
}

TEST(PeakGeometry, DecimatedLevelsKeepExtremesAndTheLoudestColour) {
    FileSpec s{1, 100, 1, 8, {-1, 1, -50, 2, -3, 3, -4, 90, -5, 5, -6, 6, -7, 7, -8, 8}};
    auto b = peak_file(s);
    std::vector<std::uint8_t> rgb;
    for (int j = 0; j < 8; ++j) rgb.insert(rgb.end(), {static_cast<std::uint8_t>(j), 0, 0});
    test::add_colours(b, 8, rgb);
    const auto t = build_track(*parse_peak_file(b), b.size());
    ASSERT_EQ(t.levels.size(), 2u);
    const auto& l1 = t.levels[1];
    EXPECT_EQ(l1.factor, 4u);
    ASSERT_EQ(l1.pairs.size(), 2u);
    EXPECT_EQ(l1.pairs[0], (PeakPair{-50, 90}));
    EXPECT_EQ(l1.colours[0][0], 3);  // |90| is the largest magnitude of the first four
    EXPECT_EQ(l1.pairs[1], (PeakPair{-8, 8}));
    EXPECT_EQ(l1.colours[1][0], 7);
    // One peak per pixel or fewer keeps the file's peaks; four or more take the level.
    EXPECT_EQ(level_for(t, 1.0), 0u);
    EXPECT_EQ(level_for(t, 3.9), 0u);
    EXPECT_EQ(level_for(t, 4.0), 1u);
    EXPECT_EQ(level_for(t, 1000.0), 1u);
}

TEST(PeakGeometry, ChunksCoverEveryVertexOnce) {
    const auto b = test::peak_file(test::mono_track(2500));
    const auto t = build_track(*parse_peak_file(b), b.size());
    const auto& l = t.peaks();
    ASSERT_EQ(l.chunk_count(), 3u);
    std::size_t total = 0;
    for (std::size_t c = 0; c < l.chunk_count(); ++c) {
        EXPECT_EQ(l.chunk_first(c), total);
        total += l.chunk_vertex_count(c);
    }
    EXPECT_EQ(total, l.vertices.size());
    // Zoomed in at the start, only the first chunk is in view.
    EXPECT_TRUE(chunk_visible(l, 0, -1.0f, 100.0f));
    EXPECT_FALSE(chunk_visible(l, 2, -1.0f, 100.0f));
    for (std::size_t c = 0; c < 3; ++c) EXPECT_TRUE(chunk_visible(l, c, 0.0f, 1.0f));
}

}  // namespace
}  // namespace nv::waveform
