#include "project/played_tracks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/log.h"
#include "project/fake_dialogs.h"
#include "project/text_util.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::project::test::FakeDialogs;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;

// Runs the test in a given local time zone and restores the previous one after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

constexpr std::uint64_t kSecond = 1000;

// 2024-06-01 20:00:00 in Berlin (CEST, UTC+2) is 18:00 UTC.
constexpr std::uint64_t k2000 = 1'717'264'800'000;

TrackEvent rec(std::string title, int deck, std::uint64_t at) {
    return TrackEvent{std::move(title), "Artist", "Album", "track_changed_deck_" + std::to_string(deck), at};
}

TEST(PlayedTracks, LocalTimesIncludingDaylightSavingChanges) {
    ScopedTimeZone berlin("Europe/Berlin");
    struct Case {
        LocalDateTime local;
        std::uint64_t utc_seconds;
    };
    const std::vector<Case> cases = {
        {{2024, 6, 1, 20, 0, 0}, k2000 / 1000},
        {{2024, 1, 15, 12, 0, 0}, 1'705'316'400},  // CET, UTC+1
        // 02:30 does not exist on 31 March: the first instant after the gap is 03:00 CEST.
        {{2024, 3, 31, 2, 30, 0}, 1'711'846'800},
        {{2024, 3, 31, 1, 59, 59}, 1'711'846'799},
        // 02:30 happens twice on 27 October: the earlier (CEST) one.
        {{2024, 10, 27, 2, 30, 0}, 1'729'989'000},
        {{1969, 12, 31, 23, 0, 0}, 0},
        {{1900, 1, 1, 0, 0, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(local_datetime_to_millis(c.local), c.utc_seconds * 1000)
            << c.local.year << "-" << c.local.month << "-" << c.local.day << " " << c.local.hour;
    EXPECT_EQ(format_local_millis(k2000), "2024-06-01 20:00:00");
    EXPECT_EQ(format_local_millis(1'729'989'000'000 + 3600 * kSecond), "2024-10-27 02:30:00");  // the CET one
    EXPECT_EQ(format_local_millis(UINT64_MAX), "");
}

TEST(PlayedTracks, DateValidation) {
    EXPECT_TRUE(is_valid({2024, 2, 29, 23, 59, 59}));
    EXPECT_FALSE(is_valid({2023, 2, 29, 0, 0, 0}));
    EXPECT_FALSE(is_valid({2024, 2, 30, 0, 0, 0}));
    EXPECT_FALSE(is_valid({2024, 13, 1, 0, 0, 0}));
    EXPECT_FALSE(is_valid({2024, 1, 1, 24, 0, 0}));
    EXPECT_FALSE(is_valid({2024, 1, 1, 0, 0, 60}));
    EXPECT_TRUE(is_valid({-262143, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(is_valid({262143, 1, 1, 0, 0, 0}));
}

TEST(PlayedTracks, RowsEndAtTheNextTrackOfTheSameDeck) {
    ScopedTimeZone berlin("Europe/Berlin");
    const std::uint64_t minute = 60 * kSecond;
    const std::vector<TrackEvent> records = {rec("First", 1, k2000), rec("Second", 2, k2000 + 10 * minute),
                                             rec("Third", 1, k2000 + 30 * minute)};
    EXPECT_EQ(tracklist_csv(records, k2000 + 60 * minute),
              "title,artist,album,start_time,end_time,play_length\n"
              "First,Artist,Album,2024-06-01 20:00:00,2024-06-01 20:30:00,00:30:00\n"
              "Second,Artist,Album,2024-06-01 20:10:00,2024-06-01 21:00:00,00:50:00\n"
              "Third,Artist,Album,2024-06-01 20:30:00,2024-06-01 21:00:00,00:30:00\n");

    // Lengths: 100 hours, 59,999 ms, and a clock set back (never negative).
    const std::vector<TrackEvent> odd = {rec("Long", 3, k2000), rec("Next", 3, k2000 + 360'000 * kSecond),
                                         rec("Short", 4, k2000), rec("Back", 4, k2000 + 59'999),
                                         rec("Earlier", 4, k2000 - kSecond)};
    const auto csv = tracklist_csv(odd, k2000 + 400'000 * kSecond);
    EXPECT_NE(csv.find("Long,Artist,Album,2024-06-01 20:00:00,2024-06-06 00:00:00,100:00:00\n"), std::string::npos);
    EXPECT_NE(csv.find("Short,Artist,Album,2024-06-01 20:00:00,2024-06-01 20:00:59,00:00:59\n"), std::string::npos);
    EXPECT_NE(csv.find("Back,Artist,Album,2024-06-01 20:00:59,2024-06-01 19:59:59,00:00:00\n"), std::string::npos);

    EXPECT_EQ(csv_quote_field("a, b"), "\"a, b\"");
    EXPECT_EQ(csv_quote_field("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csv_quote_field("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(csv_quote_field("semi; colon "), "semi; colon ");
}

// Texts from the network must not run as spreadsheet formulas when the CSV is opened.
TEST(PlayedTracks, FormulaLeadsAreDefused) {
    struct Case {
        const char* in;
        const char* want;
    };
    for (const auto& c :
         {Case{"=HYPERLINK(\"http://x\",\"a\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"a\"\")\""}, Case{"+1", "'+1"},
          Case{"-2+3", "'-2+3"}, Case{"@SUM(A1)", "'@SUM(A1)"}, Case{"\tcmd", "'\tcmd"}, Case{"\rcmd", "\"'\rcmd\""},
          Case{"a=b", "a=b"}, Case{" =x", " =x"}, Case{"", ""},
          // Not read back by us: a leading apostrophe is the title's own and stays single.
          Case{"'quoted", "'quoted"}})
        EXPECT_EQ(csv_quote_field(c.in), c.want) << c.in;
    EXPECT_NE(tracklist_csv({rec("=cmd|' /C calc'!A0", 1, k2000)}, k2000).find("\n'=cmd|' /C calc'!A0,Artist,Album,"),
              std::string::npos);
}

TEST(PlayedTracks, ExportWritesTheRangeAndReportsFailures) {
    ScopedTimeZone berlin("Europe/Berlin");
    TempDir dir;
    const auto log_file = dir / "track_log.jsonl";
    std::string log_text;
    for (const auto& r : {rec("Before", 1, k2000 - 3600 * kSecond), rec("In, quoted", 1, k2000),
                          rec("Later", 1, k2000 + 7200 * kSecond)})
        log_text += track_event_json(r) + "\n";
    log_text += "{\"title\":\"\xff\"}\n";  // not UTF-8: skipped, the export goes on
    write_file(log_file, log_text);
    auto dialogs = std::make_shared<FakeDialogs>();
    nv::log::ScopedCapture capture;

    export_playlist({2024, 2, 30, 0, 0, 0}, {2024, 6, 1, 21, 0, 0}, dialogs, log_file);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Export playlist: invalid start/end DateTime fields"));
    export_playlist({2024, 6, 1, 21, 0, 0}, {2024, 6, 1, 20, 0, 0}, dialogs, log_file);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Export playlist: start is after end"));
    EXPECT_TRUE(dialogs->asked.empty());

    export_playlist({2024, 6, 1, 20, 0, 0}, {2024, 6, 1, 21, 0, 0}, dialogs, log_file);  // cancelled
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].request.filter_name, "CSV Files");
    EXPECT_EQ(dialogs->asked[0].request.start_folder, fs::path("/"));
    EXPECT_EQ(dialogs->asked[0].request.proposed_name, "tracklist.csv");

    dialogs->answers.push_back(dir / "out.csv");
    export_playlist({2024, 6, 1, 20, 0, 0}, {2024, 6, 1, 21, 0, 0}, dialogs, log_file);
    EXPECT_EQ(read_file(dir / "out.csv"),
              "title,artist,album,start_time,end_time,play_length\n"
              "\"In, quoted\",Artist,Album,2024-06-01 20:00:00,2024-06-01 21:00:00,01:00:00\n");
    EXPECT_TRUE(capture.contains(nv::log::Level::Warn, "Skipping malformed log line: "));
    EXPECT_TRUE(capture.contains(nv::log::Level::Info, "Exported tracklist to \"" + (dir / "out.csv").string() + "\""));

    // An end inside the skipped hour maps to the end of the gap, not to the start of time.
    dialogs->answers.push_back(dir / "gap.csv");
    export_playlist({2024, 3, 31, 0, 0, 0}, {2024, 3, 31, 2, 30, 0}, dialogs, log_file);
    EXPECT_EQ(read_file(dir / "gap.csv"), "title,artist,album,start_time,end_time,play_length\n");

    dialogs->answers.push_back(dir / "none.csv");
    export_playlist({2024, 6, 1, 20, 0, 0}, {2024, 6, 1, 21, 0, 0}, dialogs, dir / "missing.jsonl");
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to read events for export: "));
    EXPECT_FALSE(fs::exists(dir / "none.csv"));

    dialogs->answers.push_back(dir / "no-folder" / "x.csv");
    export_playlist({2024, 6, 1, 20, 0, 0}, {2024, 6, 1, 21, 0, 0}, dialogs, log_file);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to write CSV to \""));
    // Every refusal and failure is shown too, with what was logged; the cancel showed nothing.
    ASSERT_EQ(dialogs->errors.size(), 4u);
    EXPECT_EQ(dialogs->errors[0].second, "Export playlist: invalid start/end DateTime fields");
    EXPECT_EQ(dialogs->errors[1].second, "Export playlist: start is after end");
    EXPECT_TRUE(dialogs->errors[2].second.starts_with("Failed to read events for export: "));
    EXPECT_TRUE(dialogs->errors[3].second.starts_with("Failed to write CSV to \""));
    for (const auto& shown : dialogs->errors) EXPECT_EQ(shown.first, "Export failed");
}

}  // namespace
