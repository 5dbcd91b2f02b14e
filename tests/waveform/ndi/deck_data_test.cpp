// Loading a deck from the cache: peaks, overview, zoom, geometry, beatgrid ticks and cue lines,
// and the silent clearing of a deck whose load fails.
#include "waveform/ndi/deck_data.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"
#include "waveform/fixtures.h"
#include "web/log_capture.h"
#include "yrp_wire/records_cues.h"

namespace nv::waveform::ndi {
namespace {

using waveform::test::kKeyA;
using waveform::test::kKeyB;

struct Cache {
    nv::test::TempDir dir;
    NdiDecks decks;
    std::array<float, 6> zooms{60, 60, 60, 60, 60, 60};
    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        waveform::test::write_bytes(dir / name, bytes);
    }
    void load(std::uint64_t deck, const std::string& key, float window = 4.0f) {
        load_deck_waveform(decks, zooms, window, deck, key, dir.path());
    }
};

std::vector<std::uint8_t> cues_file(const std::vector<yrp_wire::YrpCue>& cues) {
    yrp_wire::YrpCuesPayload p;
    p.cues = cues;
    return *yrp_wire::encode_cues_payload(p);
}

TEST(NdiDeckData, LoadBuildsOverviewGeometryZoomTicksAndCues) {
    Cache c;
    auto track = waveform::test::mono_track(100, 10);
    c.put(kKeyA + ".rwf", waveform::test::peak_file(track));
    c.put(kKeyA + ".bg", waveform::test::beatgrid_file({{120.0f, 0.0f, false, 0}}));
    c.put(kKeyA + ".cues", cues_file({{1.0f, "Drop", true}, {2.0f, "", false}}));
    c.load(2, kKeyA);
    const auto& d = c.decks[2];
    ASSERT_TRUE(d.waveform);
    EXPECT_EQ(d.waveform->entries, 100);
    EXPECT_EQ(d.overview.size(), 384u);
    EXPECT_EQ(d.waveform_vertices.size(), 6u * 100 - 4);
    // 99 entries at 10 a second over a 4 s window.
    EXPECT_FLOAT_EQ(c.zooms[2], 99.0f / 10.0f / 4.0f);
    // 10 s at 120 bpm: 20 beats (0 .. 9.5 s), 4 vertices each; beat 0 white, beat 1 blue.
    ASSERT_EQ(d.beatgrid_vertices.size(), 80u);
    EXPECT_EQ(d.beatgrid_vertices[0].r, 1.0f);
    EXPECT_EQ(d.beatgrid_vertices[4].r, 0.1f);
    EXPECT_EQ(d.beatgrid_vertices[4].b, 1.0f);
    EXPECT_FLOAT_EQ(d.beatgrid_vertices[0].x, -1.0f);
    EXPECT_EQ(d.beatgrid_vertices[1].y, 0.7f);
    // Both cues get a line, the empty name too; hot cues green.
    ASSERT_EQ(d.cue_vertices.size(), 4u);
    EXPECT_EQ(d.cue_vertices[0].g, 0.85f);
    EXPECT_EQ(d.cue_vertices[2].r, 0.85f);
    EXPECT_FLOAT_EQ(d.cue_vertices[0].x, 1.0f * 10.0f / 99.0f * 2.0f - 1.0f);

    // 1 s window.
    recompute_zooms(c.decks, c.zooms, 1.0f);
    EXPECT_FLOAT_EQ(c.zooms[2], 9.9f);
}

TEST(NdiDeckData, ZoomOfALongTrack) {
    NdiDeckWaveform w;
    w.rate = 48000;
    w.per_entry = 480;
    w.entries = 24000;
    EXPECT_FLOAT_EQ(*deck_zoom(w, 4.0f), 59.9975f);
    w.entries = 2;
    EXPECT_FLOAT_EQ(*deck_zoom(w, 4.0f), 0.01f);
    w.entries = 1;
    EXPECT_FALSE(deck_zoom(w, 4.0f));
}

TEST(NdiDeckData, OverviewBucketsAndTheLoudestColour) {
    NdiDeckWaveform w;
    w.entries = 100;
    w.peaks.assign(100, PeakPair{-10, 10});
    w.colours.assign(100, Rgba8{0, 255, 0, 255});
    w.peaks[0] = {-127, 50};
    w.colours[0] = {255, 0, 0, 255};
    w.peaks[99] = {5, 5};  // both above zero: the bar still reaches zero
    auto o = build_overview(w);
    ASSERT_EQ(o.size(), 384u);
    // Entry 0 fills buckets 0..3 (3 or 4 buckets per entry).
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(o[k].bottom, -1.0f);
        EXPECT_EQ(o[k].r, 1.0f);
    }
    EXPECT_EQ(o[4].r, 0.0f);
    EXPECT_FLOAT_EQ(o[383].top, 5.0f / 127.0f);
    EXPECT_EQ(o[383].bottom, 0.0f);
}

TEST(NdiDeckData, VertexCountsOfTinyTracks) {
    NdiDeckWaveform w;
    w.entries = 2;
    w.peaks.assign(2, PeakPair{-127, 127});
    EXPECT_EQ(build_waveform_vertices(w).size(), 8u);
    EXPECT_FLOAT_EQ(build_waveform_vertices(w)[0].y, 0.9f);
    w.entries = 1;
    w.peaks.resize(1);
    const auto one = build_waveform_vertices(w);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_TRUE(std::isfinite(one[0].x));  // no division by zero
}

TEST(NdiDeckData, BeatWalkCases) {
    NdiDeckWaveform w;
    w.rate = 10;
    w.per_entry = 1;
    w.entries = 100;  // 10 s
    using M = yrp_wire::BeatgridMarker;
    struct Case {
        const char* name;
        std::vector<M> markers;
        std::size_t points;
    };
    for (const auto& c : std::vector<Case>{
             {"last marker bpm 0 stops after its point", {{0.0f, 1.0f, false, 0}}, 1},
             {"beats to next 0 counts as 1", {{120.0f, 0.0f, false, 0}, {0.0f, 1.0f, true, 0}}, 2},
             {"same position: no subdivision", {{120.0f, 1.0f, false, 4}, {0.0f, 1.0f, false, 0}}, 2},
             {"four beats to the next marker", {{120.0f, 0.0f, false, 4}, {0.0f, 2.0f, true, 0}}, 5},
         }) {
        EXPECT_EQ(build_beatgrid_vertices(w, c.markers).size(), 4 * c.points) << c.name;
    }
    const auto v = build_beatgrid_vertices(w, {{120.0f, 0.0f, false, 4}, {0.0f, 2.0f, true, 0}});
    EXPECT_EQ(v[16].r, 1.0f);  // the terminal marker is red
    EXPECT_EQ(v[16].g, 0.0f);
}

TEST(NdiDeckData, FailedLoadsClearTheDeckSilently) {
    web::test::LogCapture log;
    Cache c;
    c.put(kKeyA + ".rwf", waveform::test::peak_file(waveform::test::mono_track(50)));
    c.put(kKeyA + ".cues", cues_file({{0.1f, "A", false}}));
    c.put(kKeyB + ".rwf", std::vector<std::uint8_t>(24, 0));  // entries 0
    c.load(0, kKeyA);
    ASSERT_TRUE(c.decks[0].waveform);
    ASSERT_FALSE(c.decks[0].cues.empty());
    c.load(0, kKeyB);
    EXPECT_FALSE(c.decks[0].waveform);
    EXPECT_TRUE(c.decks[0].overview.empty());
    EXPECT_TRUE(c.decks[0].waveform_vertices.empty());
    EXPECT_TRUE(c.decks[0].cues.empty());
    EXPECT_TRUE(c.decks[0].cue_vertices.empty());

    c.load(1, kKeyA);
    for (const std::string key : {"../../etc/passwd", "0123456789ABCDEF0123456789ABCDEF", "missing"}) {
        c.load(1, key);
        EXPECT_FALSE(c.decks[1].waveform) << key;
    }
    c.load(1, kKeyA);
    c.load(7, kKeyA);  // no such deck: nothing changes
    EXPECT_TRUE(c.decks[1].waveform);
    c.load(1, kKeyA);
    load_deck_waveform(c.decks, c.zooms, 4.0f, 1, kKeyA, std::nullopt);  // no configuration folder
    EXPECT_FALSE(c.decks[1].waveform);
    EXPECT_TRUE(log.lines().empty());
}

TEST(NdiDeckData, UndecodableFilesLogAndLeaveNothing) {
    web::test::LogCapture log;
    Cache c;
    c.put(kKeyA + ".rwf", waveform::test::peak_file(waveform::test::mono_track(50)));
    c.put(kKeyA + ".bg", {0xc1});
    c.put(kKeyA + ".cues", {0x92, 0x01});
    c.load(0, kKeyA);
    EXPECT_TRUE(c.decks[0].beatgrid_vertices.empty());
    EXPECT_TRUE(c.decks[0].cue_vertices.empty());
    EXPECT_EQ(log.count_containing("ERROR NembraViewer3::waveform_ndi: NDI: failed to decode beatgrid " + kKeyA + ": "),
              1u);
    EXPECT_EQ(log.count_containing("ERROR NembraViewer3::waveform_ndi: NDI: failed to decode cues " + kKeyA + ": "),
              1u);
}

TEST(NdiDeckData, BeatgridBeforeTheWaveformIsKeptAndBuiltLater) {
    Cache c;
    c.put(kKeyA + ".bg", waveform::test::beatgrid_file({{120.0f, 0.0f, false, 0}}));
    load_deck_beatgrid(c.decks, 3, kKeyA, c.dir.path());
    EXPECT_EQ(c.decks[3].markers.size(), 1u);
    EXPECT_TRUE(c.decks[3].beatgrid_vertices.empty());
    c.put(kKeyA + ".rwf", waveform::test::peak_file(waveform::test::mono_track(50)));
    c.load(3, kKeyA);
    EXPECT_FALSE(c.decks[3].beatgrid_vertices.empty());
}

}  // namespace
}  // namespace nv::waveform::ndi
