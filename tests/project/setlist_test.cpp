#include "project/setlist.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/log.h"

using namespace nv::project;

namespace {
// The log lines written while it lives (messages only).
struct LogLines {
    struct Sink : nv::log::Sink {
        explicit Sink(std::vector<std::string>& out) : out(out) {}
        void write(nv::log::Event e) override { out.push_back(std::move(e.message)); }
        std::vector<std::string>& out;
    };
    std::vector<std::string> lines;
    std::shared_ptr<nv::log::Sink> previous = nv::log::set_sink(std::make_shared<Sink>(lines));
    ~LogLines() { nv::log::set_sink(previous); }
};

SetlistManager make(std::initializer_list<std::pair<const char*, double>> entries, bool fuzzy = true) {
    SetlistManager s;
    s.fuzzy = fuzzy;
    for (const auto& [title, time] : entries) s.add_track(title, time);
    return s;
}
}  // namespace

TEST(Setlist, AddTrackRefusesExactDuplicate) {
    auto s = make({{"Song", 10}, {"Bad\x1b[2J", 1}});
    EXPECT_FALSE(s.add_track("Song", 20));
    EXPECT_FALSE(s.add_track("Bad\x1b[2J", 2));
    EXPECT_TRUE(s.add_track("song", 30));  // differs in case: a second entry
    EXPECT_EQ(s.titles, (std::vector<std::string>{"Song", "Bad\x1b[2J", "song"}));
    EXPECT_EQ(s.times, (std::vector<double>{10, 1, 30}));
}

// A refusal is a log line, never console output; an import's refusals make one line with their
// count, and refusals outside an import are held back once they come faster than anyone adds.
TEST(Setlist, DuplicateTitlesAreLoggedOneLinePerImportWithTheCount) {
    LogLines log;
    testing::internal::CaptureStdout();
    SetlistManager read;
    {
        DuplicateTitleNote note(read);
        for (int i = 0; i < 100'000; ++i) read.add_track(i % 2 ? "Dup\x1b[2J" : "Once", i);
        DuplicateTitleNote inner(read);  // an import inside another adds no line of its own
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read.titles, (std::vector<std::string>{"Once", "Dup\x1b[2J"}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Track Once already in setlist, skipping add (99998 duplicate titles skipped in all)"}));
    {
        DuplicateTitleNote note(read);  // each import counts afresh; none refused, no line
        read.add_track("New", 0);
    }
    {
        DuplicateTitleNote note(read);
        read.add_track("Dup\x1b[2J", 0);
    }
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines.back(), "Track Dup\\x1b[2J already in setlist, skipping add");  // escaped

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past earlier tests' refusals
    read.add_track("Once", 0);
    read.add_track("New", 0);
    EXPECT_EQ(log.lines.size(), 4u);  // one each, as they come
    for (int i = 0; i < 1000; ++i) read.add_track("Once", 0);
    EXPECT_LE(log.lines.size(), 2u + 5u);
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
    EXPECT_FALSE(s.add_track("C", 9));
    EXPECT_TRUE(s.add_track("B", 4));
    s.remove_track("C");
    EXPECT_FALSE(s.add_track("C", 9));  // one "C" is still there
    EXPECT_EQ(s.titles, (std::vector<std::string>{"D", "C", "B"}));
    EXPECT_EQ(s.times, (std::vector<double>{2, 3, 4}));

    s.titles.clear();
    s.times.clear();
    s.add_track("D", 5);
    EXPECT_EQ(s.titles, (std::vector<std::string>{"D"}));
}
