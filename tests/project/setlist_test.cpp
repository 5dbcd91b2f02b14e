#include "project/setlist.h"

#include <gtest/gtest.h>

using namespace nv::project;

namespace {
SetlistManager make(std::initializer_list<std::pair<const char*, double>> entries, bool fuzzy = true) {
    SetlistManager s;
    s.fuzzy = fuzzy;
    for (const auto& [title, time] : entries) s.add_track(title, time);
    return s;
}
}  // namespace

TEST(Setlist, AddTrackRefusesExactDuplicateWithConsoleText) {
    auto s = make({{"Song", 10}});
    testing::internal::CaptureStdout();
    s.add_track("Song", 20);
    s.add_track("Bad\x1b[2J", 1);
    s.add_track("Bad\x1b[2J", 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Track Song already in setlist, skipping add", 0), 0u);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);  // control characters never reach the terminal
    s.add_track("song", 30);                         // differs in case: a second entry
    EXPECT_EQ(s.titles, (std::vector<std::string>{"Song", "Bad\x1b[2J", "song"}));
    EXPECT_EQ(s.times, (std::vector<double>{10, 1, 30}));
}

TEST(Setlist, RemoveTrackRemovesFirstOfTwoKeepingPairs) {
    SetlistManager s;
    s.titles = {"A", "B", "A"};
    s.times = {1, 2, 3};
    s.remove_track("A");
    EXPECT_EQ(s.titles, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(s.times, (std::vector<double>{2, 3}));
    s.remove_track("missing");
    EXPECT_EQ(s.titles.size(), 2u);
}

TEST(Setlist, TimeForTitle) {
    const auto exact = make({{"Song", 10}}, false);
    EXPECT_EQ(exact.time_for_title("Song"), 10);
    EXPECT_EQ(exact.time_for_title("song"), 0);  // case-sensitive without fuzzy
    EXPECT_EQ(exact.time_for_title("Other"), 0);

    // An earlier loose match wins over a later exact title.
    const auto loose = make({{"Song (Extended Mix)", 5}, {"Song", 9}});
    EXPECT_EQ(loose.time_for_title("Song"), 5);
    EXPECT_EQ(loose.time_for_title("nothing alike"), 0);
}

TEST(Setlist, ThresholdIsWidenedFromSinglePrecision) {
    auto s = make({{"abcde", 42}});
    EXPECT_EQ(s.threshold, 0.8f);
    EXPECT_EQ(s.time_for_title("abcdx"), 0);  // 0.8 < 0.800000011920929
    s.threshold = 0.79f;
    EXPECT_EQ(s.time_for_title("abcdx"), 42);
}

TEST(Setlist, BuildRows) {
    const auto rows = build_setlist_rows({"A", "B", "C"}, {3723.48, 0.0}, 25);
    ASSERT_EQ(rows.size(), 2u);  // the shorter list decides
    EXPECT_EQ(rows[0].title, "A");
    EXPECT_EQ(rows[0].hour, "01");
    EXPECT_EQ(rows[0].minute, "02");
    EXPECT_EQ(rows[0].second, "03");
    EXPECT_EQ(rows[0].frame, "12");
    EXPECT_EQ(rows[1].index, 1u);
    EXPECT_EQ(rows[1].frame, "00");
}

// The duplicate check follows every change of the lists: its own adds and removes, and lists
// replaced or cleared by an import or the window.
TEST(Setlist, AddTrackDuplicateCheckFollowsEveryChangeOfTheLists) {
    auto s = make({{"A", 1}, {"B", 2}});
    s.remove_track("A");
    s.add_track("A", 3);  // removed, so welcome again
    EXPECT_EQ(s.titles, (std::vector<std::string>{"B", "A"}));

    s.titles = {"C", "D", "C"};  // replaced wholesale, repeats allowed there
    s.times = {1, 2, 3};
    testing::internal::CaptureStdout();
    s.add_track("C", 9);
    s.add_track("B", 4);
    s.remove_track("C");
    s.add_track("C", 9);  // one "C" is still there
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Track C already in setlist, skipping addTrack C already in setlist, skipping add");
    EXPECT_EQ(s.titles, (std::vector<std::string>{"D", "C", "B"}));
    EXPECT_EQ(s.times, (std::vector<double>{2, 3, 4}));

    s.titles.clear();
    s.times.clear();
    s.add_track("D", 5);
    EXPECT_EQ(s.titles, (std::vector<std::string>{"D"}));
}
