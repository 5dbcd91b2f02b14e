// Set List and Cue List CSV imports of hostile files written here at test time, each read in a
// child process so its time and peak memory are its own: a refused file says why and leaves the
// list as it was, and no file takes much more than its own text and what the import keeps.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project/cue_csv.h"
#include "project/cuelist.h"
#include "project/setlist_import.h"
#include "project/workbook.h"
#include "testsupport/child_peak.h"
#include "testsupport/temp_dir.h"
#include "web/log_capture.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::test::TempDir;

constexpr std::size_t kSixtyMiB = 60u << 20;
const std::string kFieldTooLong = "CSV error: record 2: a field holds more than 65536 bytes";

struct HostileCsv {
    std::string name;
    fs::path path;
    // What each import says; empty when it takes the file, with `rows` rows or cues.
    std::string setlist_error;
    std::string cue_error;
    std::size_t rows = 0;
    bool reaches_row_limit = false;  // refused only once the rows an import can keep were read
};

void put_repeated(std::ofstream& out, std::string_view piece, std::size_t times) {
    std::string block;
    for (std::size_t i = 0; i < 4096; ++i) block += piece;
    for (; times >= 4096; times -= 4096) out << block;
    for (; times > 0; --times) out << piece;
}

// Five-field rows, valid for both imports: title, then four numbers.
void put_rows(std::ofstream& out, std::size_t from, std::size_t count) {
    char line[64];
    for (std::size_t i = from; i < from + count; ++i) {
        const int n = std::snprintf(line, sizeof line, "Track number %06zu (Extended Mix),0,%zu,%zu,1\n", i, i % 60,
                                    i % 97);
        out.write(line, n);
    }
}

// The hostile files, written straight to `dir` (never held whole in this process).
std::vector<HostileCsv> write_hostile_csvs(const fs::path& dir) {
    std::vector<HostileCsv> files;
    auto file = [&](std::string name, std::string setlist_error, std::string cue_error, std::size_t rows,
                    bool reaches_row_limit = false) {
        files.push_back({std::move(name), dir / (std::to_string(files.size()) + ".csv"), std::move(setlist_error),
                         std::move(cue_error), rows, reaches_row_limit});
        return std::ofstream(files.back().path, std::ios::binary);
    };
    {
        auto out = file("the largest accepted file", "", "", kMaxDataRows);  // first: the others are held to it
        out << "Title,Hours,Minutes,Seconds,Frames\n";
        put_rows(out, 0, kMaxDataRows);
    }
    {
        auto out = file("one record of 60 MB of commas",
                        "its rows have 62914561 fields; a setlist CSV has 1 (title), 2 (title, seconds) or 5 "
                        "(title, hours, minutes, seconds, frames)",
                        "", 0);  // a header alone: the cue list it gives is empty
        put_repeated(out, ",", kSixtyMiB);
        out << '\n';
    }
    {
        auto out = file("60 MB of empty five-field rows", "the file holds 12582911 titles; a setlist holds at most 100000",
                        "the file holds 12582911 cues; a project holds at most 100000", 0, true);
        put_repeated(out, ",,,,\n", kSixtyMiB / 5);
    }
    {
        auto out = file("a 60 MB quoted title", kFieldTooLong, kFieldTooLong, 0);
        out << "Title,Hours,Minutes,Seconds,Frames\n\"";
        put_repeated(out, "t", kSixtyMiB);
        out << "\",0,0,1,0\n";
    }
    {
        const std::string unclosed =
            "CSV error: record 2 (line 2): a quoted field is not closed before the end of the file";
        auto out = file("a quote never closed before a million rows", unclosed, unclosed, 0);
        out << "Title,Hours,Minutes,Seconds,Frames\n\"";
        put_rows(out, 0, 1'000'000);
    }
    {
        auto out = file("one row past the limit", "the file holds 100001 titles; a setlist holds at most 100000",
                        "the file holds 100001 cues; a project holds at most 100000", 0, true);
        out << "Title,Hours,Minutes,Seconds,Frames\n";
        put_rows(out, 0, kMaxDataRows + 1);
    }
    return files;
}

std::size_t string_bytes(const std::string& s) { return sizeof s + (s.capacity() > 15 ? s.capacity() + 1 : 0); }

// Roughly what an imported list holds on the heap.
std::size_t kept_bytes(const SetlistManager& set) {
    std::size_t bytes = set.times.capacity() * sizeof(double);
    for (const auto& t : set.titles) bytes += string_bytes(t);
    return bytes;
}
std::size_t kept_bytes(const CuelistManager& list) {
    std::size_t bytes = 0;
    for (const auto& t : list.tracks) bytes += string_bytes(t);
    for (const auto& [title, cues] : list.cues) {
        bytes += 64 + string_bytes(title) + cues.capacity() * sizeof(CueEntry);
        for (const auto& cue : cues) bytes += string_bytes(cue.label) - sizeof cue.label;
    }
    return bytes;
}

// Both CSV imports over every hostile file. The child answers through its result: what it kept in
// KiB when it took the file as expected, -1 when it refused it as expected with the list
// unchanged, -2 otherwise (with what it said).
TEST(CsvImport, HostileFilesInBoundedMemoryAndTime) {
    TempDir dir;
    double largest_kept_mib[2] = {0, 0};  // setlist, cue list
    for (const auto& c : write_hostile_csvs(dir.path())) {
        for (const bool cues : {false, true}) {
            SCOPED_TRACE(c.name + (cues ? " (cue list)" : " (setlist)"));
            const std::string& expected = cues ? c.cue_error : c.setlist_error;
            const auto run = nv::test::run_in_child([&] {
                std::string said;
                std::size_t rows = 0;
                std::size_t kept = 0;
                bool unchanged = false;
                if (cues) {
                    CuelistManager list;
                    list.add_cue("Old", 1, 0);
                    const auto before = list.cues;
                    const auto result = import_cue_list(list, c.path);
                    if (!result) said = result.error();
                    for (const auto& [title, entries] : list.cues) rows += entries.size();
                    kept = kept_bytes(list);
                    unchanged = list.cues == before;
                } else {
                    SetlistManager set;
                    set.add_track("Old", 1);
                    const auto result = import_setlist(set, c.path, 25.0);
                    if (!result) said = result.error().message;
                    rows = set.titles.size();
                    kept = kept_bytes(set);
                    unchanged = set.titles == std::vector<std::string>{"Old"} && set.times == std::vector{1.0};
                }
                if (said != expected || (expected.empty() ? rows != c.rows : !unchanged)) {
                    std::fprintf(stderr, "said \"%.200s\", %zu rows\n", said.c_str(), rows);
                    return -2;
                }
                return expected.empty() ? static_cast<int>(kept >> 10) : -1;
            });
            ASSERT_TRUE(run.has_value()) << "the import crashed or was killed";
            EXPECT_NE(run->result, -2);
            const double file_mib = static_cast<double>(fs::file_size(c.path)) / (1 << 20);
            double kept_mib = std::max(run->result, 0) / 1024.0;
            if (c.rows == kMaxDataRows) largest_kept_mib[cues] = kept_mib;
            if (c.reaches_row_limit) kept_mib = largest_kept_mib[cues];
            // The file's text once, and a small multiple of what the import keeps.
            if (nv::test::kPeakMemoryMeasured) {
                EXPECT_LT(run->peak_mib, file_mib + 4 * kept_mib + 8) << "kept " << kept_mib << " MiB";
            }
            // Seconds, where reading every record first took six to thirteen; room for a busy machine.
            EXPECT_LT(run->seconds, 5.0 * nv::test::kTimeFactor);
            std::printf("%-45s %-8s peak %6.1f MiB file %5.1f MiB kept %5.1f MiB %5.2f s\n", c.name.c_str(),
                        cues ? "cues" : "setlist", run->peak_mib, file_mib, kept_mib, run->seconds);
        }
    }
}

// A file of one title over and over: the skipped repeats make one log line with their count.
TEST(CsvImport, RepeatedTitlesMakeOneLogLine) {
    TempDir dir;
    std::string text = "Title,Seconds\n";
    for (int i = 0; i < 1000; ++i) text += "Intro," + std::to_string(i) + "\n";
    nv::test::write_file(dir / "set.csv", text);
    nv::web::test::LogCapture log;
    SetlistManager set;
    ASSERT_TRUE(import_setlist(set, dir / "set.csv", 25.0).has_value());
    EXPECT_EQ(set.titles, std::vector<std::string>{"Intro"});
    EXPECT_EQ(log.count_containing("already in setlist"), 1u);
    EXPECT_EQ(log.count_containing("(999 duplicate titles skipped in all)"), 1u);
}

// Record ends, quoting and the field length limit at its edge, through the Set List import.
TEST(CsvImport, RecordsAndTheFieldLimit) {
    TempDir dir;
    const std::string at_limit(kMaxCsvFieldBytes, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> titles;  // empty: refused with `error`
        std::string error;
    };
    const std::vector<Case> cases = {
        {"CR LF, CR, LF, a blank line and no final end", "Title\r\nA\r\nB\rC\n\nD", {"A", "B", "C", "D"}, ""},
        {"a quoted field over lines with doubled quotes", "Title\n\"x\r\n\"\"y\"\",z\"\n", {"x\r\n\"y\",z"}, ""},
        {"a field as long as the limit", "Title\n" + at_limit + "\n", {at_limit}, ""},
        {"a field one byte longer", "Title\n\"" + at_limit + "x\"\n", {}, kFieldTooLong},
        {"a wide record after a good one", "Title\nA\nB,,,,,,\n", {},
         "CSV error: record 3: found record with 7 fields, but the previous record has 1 fields"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nv::test::write_file(dir / "set.csv", c.text);
        SetlistManager set;
        set.add_track("Old", 1);
        const auto result = import_setlist(set, dir / "set.csv", 25.0);
        if (c.titles.empty()) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.error);
            EXPECT_EQ(set.titles, std::vector<std::string>{"Old"});
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(set.titles, c.titles);
        }
    }
}

// Fields past the sixth are never read, so a wide cue file keeps its rows whatever those hold.
TEST(CsvImport, CueColumnsPastTheSixthAreNotRead) {
    TempDir dir;
    nv::test::write_file(dir / "cues.csv", "Track,Time,Beat,Label,Sync,Id,Notes,More\n"
                                           "Sunrise,1.5,2,Intro,true,40,\xff\xfe," + std::string(1u << 20, 'n') + "\n"
                                           "Sunrise,3,4,Drop,false,41\n");
    CuelistManager list;
    ASSERT_TRUE(import_cue_list(list, dir / "cues.csv").has_value());
    // The narrower row is left out, as before.
    EXPECT_EQ(list.cues.at("Sunrise"), (std::vector<CueEntry>{{"Intro", 1.5, 2, 40, true}}));
}

}  // namespace
