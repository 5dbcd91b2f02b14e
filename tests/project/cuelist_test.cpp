#include "project/cuelist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace nv::project;

namespace {
std::vector<std::uint32_t> ids(const CuelistManager& list, const std::string& title) {
    std::vector<std::uint32_t> out;
    if (const auto* cues = list.cues_for_track(title))
        for (const auto& c : *cues) out.push_back(c.id);
    return out;
}
}  // namespace

TEST(Cuelist, AddCueCreatesTrackAndKeepsTimeOrder) {
    CuelistManager list;
    EXPECT_EQ(list.add_cue("B", 5.0, 1.0), 0u);
    EXPECT_EQ(list.add_cue("A", 1.0, 0.0), 1u);
    EXPECT_EQ(list.add_cue("B", 2.0, 0.0), 2u);
    EXPECT_EQ(list.add_cue("B", 5.0, 0.0), 3u);  // equal time: after the earlier one
    EXPECT_EQ(list.tracks, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(ids(list, "B"), (std::vector<std::uint32_t>{2, 0, 3}));
    const auto& first = list.cues_for_track("B")->front();
    EXPECT_EQ(first.label, "");
    EXPECT_FALSE(first.beat_sync);
    EXPECT_EQ(list.next_id, 4u);
    EXPECT_EQ(list.cues_for_track("b"), nullptr);  // titles are exact
}

TEST(Cuelist, SortUsesTotalOrderOfDoubles) {
    CuelistManager list;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double t : {nan, 1.0, -0.0, 0.0, -inf, -nan, inf, -1.0}) list.add_cue("T", t, 0);
    std::vector<double> times;
    for (const auto& c : *list.cues_for_track("T")) times.push_back(c.time);
    ASSERT_EQ(times.size(), 8u);
    EXPECT_TRUE(std::isnan(times[0]) && std::signbit(times[0]));
    EXPECT_EQ(times[1], -inf);
    EXPECT_EQ(times[2], -1.0);
    EXPECT_TRUE(times[3] == 0 && std::signbit(times[3]));
    EXPECT_TRUE(times[4] == 0 && !std::signbit(times[4]));
    EXPECT_EQ(times[5], 1.0);
    EXPECT_EQ(times[6], inf);
    EXPECT_TRUE(std::isnan(times[7]) && !std::signbit(times[7]));
}

TEST(Cuelist, EditsActOnFirstCueWithIdAndUnknownsDoNothing) {
    CuelistManager list;
    list.tracks = {"T"};
    list.cues["T"] = {{"a", 1, 0, 7, false}, {"b", 2, 0, 7, false}, {"c", 3, 0, 8, false}};
    list.set_cue_label("T", 7, "first");
    list.set_beat_sync("T", 7, true);
    list.set_cue_beat("T", 7, 99);  // never re-sorts
    EXPECT_EQ(list.cues["T"][0], (CueEntry{"first", 1, 99, 7, true}));
    EXPECT_EQ(list.cues["T"][1].label, "b");

    list.set_cue_time("T", 7, 10);  // moves past its neighbours
    EXPECT_EQ(ids(list, "T"), (std::vector<std::uint32_t>{7, 8, 7}));
    EXPECT_EQ(list.cues["T"][0].label, "b");

    const auto before = list.cues;
    list.set_cue_label("X", 7, "nope");
    list.set_cue_time("T", 1234, 0);
    list.remove_cue("X", 7);
    list.remove_cue("T", 1234);
    EXPECT_EQ(list.cues, before);

    list.remove_cue("T", 7);
    EXPECT_EQ(ids(list, "T"), (std::vector<std::uint32_t>{8, 7}));
}

TEST(Cuelist, RemovingLastCueKeepsEmptyTrackAndIdsAreNotReused) {
    CuelistManager list;
    const auto a = list.add_cue("T", 1, 0);
    const auto b = list.add_cue("T", 2, 0);
    list.remove_cue("T", b);
    list.remove_cue("T", a);
    ASSERT_NE(list.cues_for_track("T"), nullptr);
    EXPECT_TRUE(list.cues_for_track("T")->empty());
    EXPECT_EQ(list.tracks, (std::vector<std::string>{"T"}));
    EXPECT_EQ(list.add_cue("T", 3, 0), 2u);
}

TEST(Cuelist, AddCueNeverHandsOutTheGlobalIdOrAnIdInUse) {
    CuelistManager list;
    list.tracks = {"T"};
    list.cues["T"] = {{"", 0, 0, 0, false}, {"", 0, 0, 1, false}};
    list.next_id = GLOBAL_SCRIPT_ID;
    EXPECT_EQ(list.add_cue("T", 1, 0), 2u);  // wrapped past 4294967295, 0 and 1
    EXPECT_EQ(list.next_id, 3u);
}

TEST(Cuelist, BuildKeepsFileIdsAndRenumbersMissingAndRepeatedOnes) {
    std::vector<LoadedCue> rows;
    auto row = [&](const char* title, double time, std::optional<std::uint32_t> id) {
        LoadedCue r;
        r.title = title;
        r.cue.time = time;
        r.id = id;
        rows.push_back(r);
    };
    row("A", 5, 10);
    row("A", 1, std::nullopt);
    row("B", 0, 10);                // repeat across tracks
    row("B", 0, GLOBAL_SCRIPT_ID);  // the global script's id
    row("B", 0, 3);
    const auto unsorted = build_cuelist(rows, false);
    EXPECT_EQ(ids(unsorted, "A"), (std::vector<std::uint32_t>{10, 11}));
    EXPECT_EQ(ids(unsorted, "B"), (std::vector<std::uint32_t>{12, 13, 3}));
    EXPECT_EQ(unsorted.next_id, 14u);
    EXPECT_EQ(unsorted.tracks, (std::vector<std::string>{"A", "B"}));

    const auto sorted = build_cuelist(rows, true);
    EXPECT_EQ(ids(sorted, "A"), (std::vector<std::uint32_t>{11, 10}));

    rows.clear();
    row("A", 0, GLOBAL_SCRIPT_ID - 1);
    row("A", 0, std::nullopt);
    const auto high = build_cuelist(rows, false);
    EXPECT_EQ(ids(high, "A"), (std::vector<std::uint32_t>{GLOBAL_SCRIPT_ID - 1, 0}));
    EXPECT_EQ(build_cuelist({}, true).next_id, 0u);
}

// Ids stay unique whatever happened since the last add: removals, a wrap-around, and cues set
// directly (imports and loads replace the list wholesale).
TEST(Cuelist, FreshIdsStayUniqueAfterWrapAndDirectChanges) {
    CuelistManager list;
    list.next_id = GLOBAL_SCRIPT_ID - 2;
    EXPECT_EQ(list.add_cue("A", 1, 0), GLOBAL_SCRIPT_ID - 2);
    EXPECT_EQ(list.add_cue("A", 2, 0), GLOBAL_SCRIPT_ID - 1);
    EXPECT_EQ(list.add_cue("B", 0, 0), 0u);  // wrapped past the global id
    list.remove_cue("B", 0);
    list.next_id = 0;
    EXPECT_EQ(list.add_cue("B", 0, 0), 0u);  // free again after the removal
    EXPECT_EQ(list.add_cue("B", 0, 0), 1u);

    list.cues["C"] = {{"", 0, 0, 2, false}, {"", 0, 0, 3, false}, {"", 0, 0, 3, false}};
    list.tracks.push_back("C");
    EXPECT_EQ(list.add_cue("C", 5, 0), 4u);
    list.remove_cue("C", 3);  // the other cue with id 3 still holds it
    list.next_id = 3;
    EXPECT_EQ(list.add_cue("C", 6, 0), 5u);

    std::set<std::uint32_t> seen;
    std::size_t count = 0;
    for (const auto& [title, cues] : list.cues)
        for (const auto& cue : cues) seen.insert(cue.id), ++count;
    EXPECT_EQ(seen.size(), count);
}

// A track left unsorted by a CSV import is sorted by the next add; ties keep their order.
TEST(Cuelist, AddCueSortsAnUnsortedTrackAndPlacesTiesLast) {
    CuelistManager list;
    for (double t : {3.0, 1.0, 2.0, 1.0, 0.5}) list.add_cue("T", t, 0);
    EXPECT_EQ(ids(list, "T"), (std::vector<std::uint32_t>{4, 1, 3, 2, 0}));
    list.cues["T"].push_back({"", 0.1, 0, 9, false});  // appended out of order, as a CSV import does
    list.add_cue("T", 1.0, 0);
    EXPECT_EQ(ids(list, "T"), (std::vector<std::uint32_t>{9, 4, 1, 3, 5, 2, 0}));
    list.set_cue_time("T", 4, 2.0);  // stable: stays ahead of the cue already at 2.0
    list.add_cue("T", 2.0, 0);
    EXPECT_EQ(ids(list, "T"), (std::vector<std::uint32_t>{9, 1, 3, 5, 4, 2, 6, 0}));
}
