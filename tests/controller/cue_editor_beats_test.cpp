#include "controller/cue_editor_beats.h"

#include <gtest/gtest.h>

#include <limits>

#include "controller/cue_editor_cues.h"
#include "controller/cue_marker_model.h"

namespace nv::controller {
namespace {

using M = yrp_wire::BeatgridMarker;

const BeatMarkers kOne{{120.0f, 10.0f, false, 0}};
const BeatMarkers kTwo{{120.0f, 0.0f, false, 4}, {60.0f, 2.0f, false, 0}};

TEST(CueEditorBeats, BeatsOnTheGrid) {
    struct Case {
        const char* name;
        BeatMarkers grid;
        double t;
        double beats;
    };
    const Case cases[] = {
        {"no grid", {}, 12.0, 0.0},
        {"one marker, after", kOne, 10.5, 1.0},
        {"one marker, before is negative", kOne, 9.0, -2.0},
        {"at the first marker", kOne, 10.0, 0.0},
        {"first segment", kTwo, 1.25, 2.5},
        {"second segment counts the first's beats", kTwo, 3.0, 5.0},
        {"first marker without tempo: 0 before it", {{0.0f, 5.0f, false, 0}}, 1.0, 0.0},
        {"a next marker not later holds no beats", {{120.0f, 0.0f, false, 4}, {60.0f, 0.0f, false, 0}}, 1.0, 1.0},
        {"beats to next 0 counts as 1", {{120.0f, 0.0f, false, 0}, {60.0f, 2.0f, false, 0}}, 3.0, 2.0},
        {"last marker without tempo stands still", {{120.0f, 0.0f, false, 2}, {0.0f, 1.0f, false, 0}}, 9.0, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(beat_at_time(c.grid, c.t), c.beats);
    }
    // A count of 2^32 - 1 never ends: the segment holds every later time.
    const BeatMarkers endless{{120.0f, 0.0f, false, std::numeric_limits<std::uint32_t>::max()},
                              {60.0f, 1.0f, false, 0}};
    EXPECT_GT(beat_at_time(endless, 5.0), 1e9);
}

TEST(CueEditorBeats, SnapsToTheNearestWholeBeat) {
    struct Case {
        const char* name;
        BeatMarkers grid;
        float t;
        float snapped;
    };
    const Case cases[] = {
        {"no grid keeps the time", {}, 7.3f, 7.3f},
        {"one marker", kOne, 10.7f, 10.5f},
        {"before the first marker", kOne, 9.2f, 9.0f},
        {"across a marker", kTwo, 2.9f, 3.0f},
        {"within the first segment", kTwo, 1.3f, 1.5f},
        {"halves away from zero", kOne, 10.25f, 10.5f},
        {"before a first marker without tempo", {{0.0f, 5.0f, false, 0}}, 1.0f, 5.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(snap_to_beat(c.grid, c.t), c.snapped);
    }
}

TEST(CueEditorCues, MarkersSortByTheirShortTimesKeepingStoredOrder) {
    // 100.0 and 100.000001 meet in 32 bits: they keep their stored order.
    const std::vector<msg::CueEntry> cues{
        {"b", 100.000001, 0, 1, false}, {"a", 100.0, 0, 2, true}, {"c", 5.0, 2.5, 3, false}};
    const auto markers = collect_cue_markers(cues);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].label, "c");
    EXPECT_EQ(markers[1].label, "b");
    EXPECT_EQ(markers[2].label, "a");
    EXPECT_TRUE(markers[2].beat_sync);

    const auto rows = build_cue_editor_rows(cues, "T", 25.0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "b");  // stored order
    EXPECT_EQ(rows[2].beatgrid, "2.50");
    EXPECT_EQ(rows[2].timecode, "00:00:05:00");
    EXPECT_EQ(rows[2].track, "T");
}

TEST(CueMarkerModel, DragTimeAndRowReads) {
    CueMarkerModel model;
    model.set_rows(std::vector<CueMarker>{{"a", 4, 1.0f, false}, {"b", 5, 2.0f, true}});
    int changed = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    model.set_row_time(1, 3.5);
    model.set_row_time(7, 1.0);  // not there
    EXPECT_EQ(changed, 1);
    EXPECT_FLOAT_EQ(model.rows()[1].time, 3.5f);
    EXPECT_EQ(model.get(1).value("id").toInt(), 5);
    EXPECT_TRUE(model.get(1).value("beat_sync").toBool());
    EXPECT_TRUE(model.get(2).isEmpty());
    // The latest time follows drags and refills, and is never below 0.
    EXPECT_DOUBLE_EQ(model.last_time(), 3.5);
    model.set_row_time(1, 0.5);
    EXPECT_DOUBLE_EQ(model.last_time(), 1.0);
    model.set_rows(
        std::vector<CueMarker>{{"n", 1, std::numeric_limits<float>::quiet_NaN(), false}, {"m", 2, -3.0f, false}});
    EXPECT_DOUBLE_EQ(model.last_time(), 0.0);
}

}  // namespace
}  // namespace nv::controller
