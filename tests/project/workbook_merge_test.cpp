#include "project/workbook_merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using nv::msg::CueEntry;
using nv::msg::CueMap;
using namespace nv::project;

namespace {

// A cue as the cases write it.
CueEntry cue(std::uint32_t id, double time, std::string label = {}) {
    return CueEntry{.label = std::move(label), .time = time, .beatgrid = 0.0, .id = id, .beat_sync = false};
}

WorkbookLists base_lists() {
    WorkbookLists lists;
    lists.cues["A"] = {cue(1, 1, "one"), cue(2, 2, "two"), cue(3, 3, "three")};
    lists.titles = {"Opener", "Middle", "Closer"};
    lists.times = {10, 20, 30};
    lists.project_name = "Show";
    lists.meta_rows = {{"venue", "Hall"}, {"date", "Friday"}};
    return lists;
}

CueEntry* find(WorkbookLists& lists, const std::string& track, std::uint32_t id) {
    for (auto& c : lists.cues[track])
        if (c.id == id) return &c;
    return nullptr;
}

void drop(WorkbookLists& lists, const std::string& track, std::uint32_t id) {
    auto& list = lists.cues[track];
    std::erase_if(list, [&](const CueEntry& c) { return c.id == id; });
}

// The cues as "track:id=label@time", for comparing whole lists at a glance.
std::map<std::string, std::string> shown(const CueMap& cues) {
    std::map<std::string, std::string> out;
    for (const auto& [track, list] : cues)
        for (const auto& c : list)
            out[track + ":" + std::to_string(c.id)] = c.label + "@" + std::to_string(static_cast<int>(c.time));
    return out;
}

using Edit = std::function<void(WorkbookLists&)>;
const Edit kNone = [](WorkbookLists&) {};

// The merge of the base with each side's edit applied; `ours` gets the program's side.
MergeResult merged(const Edit& ours_edit, const Edit& theirs_edit, WorkbookLists& ours) {
    ours = base_lists();
    auto theirs = base_lists();
    ours_edit(ours);
    theirs_edit(theirs);
    return merge_workbook(base_lists(), ours, theirs, 0.01);
}

struct CueCase {
    const char* name;
    Edit ours, theirs;
    std::map<std::string, std::string> expected;
    bool ours_lost, theirs_lost, noted;
};

}  // namespace

TEST(WorkbookMerge, CuesByTrackAndId) {
    const std::map<std::string, std::string> start = {{"A:1", "one@1"}, {"A:2", "two@2"}, {"A:3", "three@3"}};
    const auto with = [&](std::map<std::string, std::string> changes, std::vector<std::string> gone = {}) {
        auto out = start;
        for (auto& [k, v] : changes) out[k] = v;
        for (auto& k : gone) out.erase(k);
        return out;
    };
    const CueCase cases[] = {
        {"nobody changed anything", kNone, kNone, start, false, false, false},
        {"person relabels", kNone, [](auto& l) { find(l, "A", 2)->label = "drop"; }, with({{"A:2", "drop@2"}}), false,
         false, false},
        {"program moves a cue", [](auto& l) { find(l, "A", 2)->time = 5; }, kNone, with({{"A:2", "two@5"}}), false,
         false, false},
        {"person relabels, program moves the same cue", [](auto& l) { find(l, "A", 2)->time = 5; },
         [](auto& l) { find(l, "A", 2)->label = "drop"; }, with({{"A:2", "drop@5"}}), false, false, false},
        {"both relabel one cue: the person's wins", [](auto& l) { find(l, "A", 2)->label = "ours"; },
         [](auto& l) { find(l, "A", 2)->label = "theirs"; }, with({{"A:2", "theirs@2"}}), true, false, true},
        {"both make the same change", [](auto& l) { find(l, "A", 2)->label = "same"; },
         [](auto& l) { find(l, "A", 2)->label = "same"; }, with({{"A:2", "same@2"}}), false, false, false},
        {"program adds, person adds on another track", [](auto& l) { l.cues["A"].push_back(cue(4, 4, "rec")); },
         [](auto& l) { l.cues["B"].push_back(cue(9, 7, "typed")); }, with({{"A:4", "rec@4"}, {"B:9", "typed@7"}}),
         false, false, false},
        {"both add one Id: the person's cue takes a fresh one",
         [](auto& l) { l.cues["A"].push_back(cue(4, 4, "rec")); },
         [](auto& l) { l.cues["A"].push_back(cue(4, 6, "typed")); }, with({{"A:4", "rec@4"}, {"A:5", "typed@6"}}),
         false, false, true},
        {"person's new cue on another track holds an Id the program took",
         [](auto& l) { l.cues["A"].push_back(cue(4, 4, "rec")); },
         [](auto& l) { l.cues["B"].push_back(cue(4, 6, "typed")); }, with({{"A:4", "rec@4"}, {"B:5", "typed@6"}}),
         false, false, true},
        {"person deletes", kNone, [](auto& l) { drop(l, "A", 1); }, with({}, {"A:1"}), false, false, false},
        {"program deletes", [](auto& l) { drop(l, "A", 1); }, kNone, with({}, {"A:1"}), false, false, false},
        {"both delete", [](auto& l) { drop(l, "A", 1); }, [](auto& l) { drop(l, "A", 1); }, with({}, {"A:1"}), false,
         false, false},
        {"person deletes what the program changed: kept", [](auto& l) { find(l, "A", 1)->label = "kept"; },
         [](auto& l) { drop(l, "A", 1); }, with({{"A:1", "kept@1"}}), false, true, true},
        {"program deletes what the person changed: kept", [](auto& l) { drop(l, "A", 1); },
         [](auto& l) { find(l, "A", 1)->label = "kept"; }, with({{"A:1", "kept@1"}}), true, false, true},
        {"person moves a cue to another track", kNone,
         [](auto& l) {
             drop(l, "A", 3);
             l.cues["B"].push_back(cue(3, 3, "three"));
         },
         with({{"B:3", "three@3"}}, {"A:3"}), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkbookLists ours;
        const auto result = merged(c.ours, c.theirs, ours);
        EXPECT_EQ(shown(result.merged.cues), c.expected);
        EXPECT_EQ(result.ours_lost, c.ours_lost);
        EXPECT_EQ(result.theirs_lost, c.theirs_lost);
        EXPECT_EQ(!result.notes.empty(), c.noted);
        EXPECT_EQ(result.cues_changed, shown(result.merged.cues) != shown(ours.cues));
    }
}

TEST(WorkbookMerge, SetlistByTitleKeepsEachSidesOrder) {
    struct Case {
        const char* name;
        Edit ours, theirs;
        std::vector<std::string> titles;
        std::vector<double> times;
        bool noted;
    };
    const Case cases[] = {
        {"person retimes a row",
         kNone,
         [](auto& l) { l.times[1] = 25; },
         {"Opener", "Middle", "Closer"},
         {10, 25, 30},
         false},
        {"a time within the tolerance is no change",
         [](auto& l) { l.times[1] = 20.004; },
         kNone,
         {"Opener", "Middle", "Closer"},
         {10, 20.004, 30},
         false},
        {"both retime a row: the person's wins",
         [](auto& l) { l.times[1] = 21; },
         [](auto& l) { l.times[1] = 25; },
         {"Opener", "Middle", "Closer"},
         {10, 25, 30},
         true},
        {"person inserts after a row, program appends",
         [](auto& l) {
             l.titles.push_back("Encore");
             l.times.push_back(40);
         },
         [](auto& l) {
             l.titles.insert(l.titles.begin() + 1, "Guest");
             l.times.insert(l.times.begin() + 1, 15);
         },
         {"Opener", "Guest", "Middle", "Closer", "Encore"},
         {10, 15, 20, 30, 40},
         false},
        {"person inserts a first row",
         kNone,
         [](auto& l) {
             l.titles.insert(l.titles.begin(), "Intro");
             l.times.insert(l.times.begin(), 1);
         },
         {"Intro", "Opener", "Middle", "Closer"},
         {1, 10, 20, 30},
         false},
        {"person deletes, program deletes another",
         [](auto& l) {
             l.titles.erase(l.titles.begin());
             l.times.erase(l.times.begin());
         },
         [](auto& l) {
             l.titles.pop_back();
             l.times.pop_back();
         },
         {"Middle"},
         {20},
         false},
        {"person deletes a row the program retimed: kept",
         [](auto& l) { l.times[2] = 33; },
         [](auto& l) {
             l.titles.pop_back();
             l.times.pop_back();
         },
         {"Opener", "Middle", "Closer"},
         {10, 20, 33},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkbookLists ours;
        const auto result = merged(c.ours, c.theirs, ours);
        EXPECT_EQ(result.merged.titles, c.titles);
        EXPECT_EQ(result.merged.times, c.times);
        EXPECT_EQ(!result.notes.empty(), c.noted);
    }
}

TEST(WorkbookMerge, MetaByKey) {
    struct Case {
        const char* name;
        Edit ours, theirs;
        std::string name_after;
        std::vector<std::pair<std::string, std::string>> rows;
        bool ours_lost;
    };
    using Rows = std::vector<std::pair<std::string, std::string>>;
    const Case cases[] = {
        {"person renames the project", kNone, [](auto& l) { l.project_name = "Tour"; }, "Tour",
         Rows{{"venue", "Hall"}, {"date", "Friday"}}, false},
        {"both rename it: the person's wins", [](auto& l) { l.project_name = "Ours"; },
         [](auto& l) { l.project_name = "Tour"; }, "Tour", Rows{{"venue", "Hall"}, {"date", "Friday"}}, true},
        {"person adds and changes rows", kNone,
         [](auto& l) {
             l.meta_rows[1].second = "Saturday";
             l.meta_rows.insert(l.meta_rows.begin() + 1, {"crew", "4"});
         },
         "Show", Rows{{"venue", "Hall"}, {"crew", "4"}, {"date", "Saturday"}}, false},
        {"person deletes a row", kNone, [](auto& l) { l.meta_rows.erase(l.meta_rows.begin()); }, "Show",
         Rows{{"date", "Friday"}}, false},
        {"a second row of one key is a row of its own", kNone,
         [](auto& l) {
             l.meta_rows.push_back({"venue", "Annex"});
         },
         "Show", Rows{{"venue", "Hall"}, {"date", "Friday"}, {"venue", "Annex"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkbookLists ours;
        const auto result = merged(c.ours, c.theirs, ours);
        EXPECT_EQ(result.merged.project_name, c.name_after);
        EXPECT_EQ(result.merged.meta_rows, c.rows);
        EXPECT_EQ(result.ours_lost, c.ours_lost);
        EXPECT_EQ(result.meta_changed,
                  result.merged.project_name != ours.project_name || result.merged.meta_rows != ours.meta_rows);
    }
}
