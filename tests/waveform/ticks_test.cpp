#include "waveform/ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nv::waveform {
namespace {

using yrp_wire::BeatgridMarker;

PeakFileHeader header(std::int32_t length, std::int32_t rate = 100) {
    PeakFileHeader h;
    h.channels = 1;
    h.rate_num = rate;
    h.rate_den = 1;
    h.length = length;
    return h;
}

TEST(Ticks, OneMarkerFillsTheTrackAtItsTempo) {
    const std::vector<BeatgridMarker> m{{120.0f, 0.0f, false, 0}};
    const auto beats = build_beats(m, 10.0);
    ASSERT_EQ(beats.size(), 20u);
    for (std::uint32_t i = 0; i < 20; ++i) {
        EXPECT_FLOAT_EQ(beats[i].position, 0.5f * i);
        EXPECT_EQ(beats[i].index, i);
    }
    const auto t = build_ticks(m, header(1000));
    EXPECT_EQ(t.bar_vertex_count, 60u);
    EXPECT_EQ(t.beat_vertex_count, 240u);
    EXPECT_FLOAT_EQ(t.min_beat_spacing, 50.0f);
    // Bars first (white), then beats (blue); each entry a top and a bottom quad.
    EXPECT_EQ(t.vertices[0].colour, kBarColour);
    EXPECT_EQ(t.vertices[60].colour, kBeatColour);
    EXPECT_FLOAT_EQ(t.vertices[0].y, kTickInner);
    EXPECT_FLOAT_EQ(t.vertices[2].y, 1.0f);
    EXPECT_FLOAT_EQ(t.vertices[6].y, -1.0f);
    EXPECT_FLOAT_EQ(t.vertices[12].x, 2.0f * 200.0f / 999.0f - 1.0f);  // the bar at 2.0 s
}

TEST(Ticks, MarkerCases) {
    struct Case {
        const char* name;
        std::vector<BeatgridMarker> markers;
        std::vector<Beat> expected;
    };
    const std::vector<Case> cases{
        {"BeatsToNext 0 counts as 1",
         {{120.0f, 0.0f, false, 0}, {0.0f, 2.0f, true, 0}},
         {{0.0f, false, 0}, {2.0f, true, 1}}},
        {"second marker not after the first",
         {{120.0f, 3.0f, false, 4}, {0.0f, 3.0f, true, 0}},
         {{3.0f, false, 0}, {3.0f, true, 0}}},
        {"four beats to the next marker",
         {{120.0f, 0.0f, false, 4}, {0.0f, 2.0f, false, 0}},
         {{0.0f, false, 0}, {0.5f, false, 1}, {1.0f, false, 2}, {1.5f, false, 3}, {2.0f, false, 4}}},
        {"last marker without tempo", {{0.0f, 1.0f, false, 0}}, {{1.0f, false, 0}}},
        {"non-finite position ends the list",
         {{120.0f, 0.0f, false, 1}, {120.0f, std::numeric_limits<float>::quiet_NaN(), false, 0}},
         {{0.0f, false, 0}}},
        {"infinite tempo ends the list", {{std::numeric_limits<float>::infinity(), 1.0f, false, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_beats(c.markers, 10.0), c.expected);
    }
}

TEST(Ticks, BeatListIsCapped) {
    // 10,000 bpm over an hour would be 600,000 beats.
    const auto beats = build_beats(std::vector<BeatgridMarker>{{10'000.0f, 0.0f, false, 0}}, 3600.0);
    EXPECT_EQ(beats.size(), kMaxBeats);
    // A huge BeatsToNext cannot run away either.
    const auto many =
        build_beats(std::vector<BeatgridMarker>{{120.0f, 0.0f, false, 0xFFFFFFFFu}, {120.0f, 5.0f, false, 0}}, 10.0);
    EXPECT_EQ(many.size(), kMaxBeats);
}

TEST(Ticks, NothingWithoutPeaksOrMarkers) {
    const std::vector<BeatgridMarker> m{{120.0f, 0.0f, false, 0}};
    EXPECT_EQ(build_ticks(m, header(1)).beat_vertex_count, 0u);
    EXPECT_EQ(build_ticks({}, header(1000)).beat_vertex_count, 0u);
    EXPECT_TRUE(std::isinf(build_ticks({}, header(1000)).min_beat_spacing));
}

TEST(Ticks, ThinningByPixelSpacing) {
    struct Case {
        float zoom;
        TickDraw expected;
    };
    // width 1000, N 110,001, 50 peaks between beats: 45 px, 4.5 px, 0.45 px.
    for (const auto& c : {Case{100.0f, TickDraw::All}, Case{10.0f, TickDraw::Bars}, Case{1.0f, TickDraw::None}}) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(tick_thinning(c.zoom, 1000, 110'001, 50.0f), c.expected);
    }
}

}  // namespace
}  // namespace nv::waveform
