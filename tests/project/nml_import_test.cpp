// NML imports of hostile files made here at test time, each read in a child process so its time
// and peak memory are its own: a refused file says why and leaves the setlist as it was; an
// accepted one takes little more than its own text. And the titles an import gives are the ones
// the workbook gives back at the next start.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "project/nml.h"
#include "project/setlist_import.h"
#include "project/workbook.h"
#include "testsupport/child_peak.h"
#include "testsupport/temp_dir.h"
#include "web/log_capture.h"

namespace {

using namespace nv::project;
using nv::test::TempDir;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A playlist of `keys` in a document whose collection is `collection`.
std::string document(const std::string& collection, const std::vector<std::string>& keys) {
    std::string out = "<?xml version=\"1.0\"?><NML VERSION=\"19\"><COLLECTION>" + collection +
                      "</COLLECTION><PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES>"
                      "<NODE TYPE=\"PLAYLIST\" NAME=\"Show\"><PLAYLIST>";
    for (const auto& key : keys) out += "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"" + key + "\"/></ENTRY>";
    return out + "</PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS></NML>";
}

// The largest collection the limits let through in about 60 MB: short entries, each with its own
// location, and a playlist of 200 of them.
std::string largest_collection() {
    std::string entries;
    entries.reserve(60u << 20);
    char buffer[96];
    // Every ENTRY counts, the playlist's too.
    const std::size_t count = nml::kMaxNmlEntries - nml::MAX_NML_PLAYLIST_ENTRIES;
    for (std::size_t i = 0; i < count; ++i) {
        const int n =
            std::snprintf(buffer, sizeof buffer, "<ENTRY TITLE=\"T%06zu\"><LOCATION FILE=\"%06zu\"/></ENTRY>", i, i);
        entries.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < nml::MAX_NML_PLAYLIST_ENTRIES; ++i) {
        std::snprintf(buffer, sizeof buffer, "%06zu", i * 4999);
        keys.emplace_back(buffer);
    }
    return document(entries, keys);
}

SetlistManager ten_entries() {
    SetlistManager s;
    for (int i = 0; i < 10; ++i) s.add_track("Old " + std::to_string(i), i);
    return s;
}

TEST(NmlImport, HostileFilesInBoundedMemoryAndTime) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"60 MB of tiny entries", document(repeated("<ENTRY/>", 60u << 17), {}),
         "the file holds more than 1000000 entries"},
        {"largest accepted collection", largest_collection(), ""},
        {"a playlist of a million keys", document("", std::vector<std::string>(999'000, "k")),
         "Playlist has too many entries (999000), maximum allowed is 200"},
        {"100,000 levels deep", "<NML>" + repeated("<X>", 100'000) + repeated("</X>", 100'000) + "</NML>",
         "its elements nest more than 1000 deep"},
        {"a 60 MB title", document("<ENTRY TITLE=\"" + repeated("t", 60u << 20) + "\"/>", {""}),
         "a value in it is longer than 65536 bytes"},
        {"a 2 MB comment", document("<!--" + repeated("-x", 1u << 20) + "-->", {}),
         "a comment or section in it is longer than 1048576 bytes"},
        {"a 2 MB text run", document(repeated("text ", 400'000), {}),
         "a run of text in it is longer than 1048576 bytes"},
        {"a folder of 100,001 nodes",
         "<NML><PLAYLISTS><NODE TYPE=\"FOLDER\"><SUBNODES>" + repeated("<NODE/>", 100'001) +
             "</SUBNODES></NODE></PLAYLISTS></NML>",
         "the file holds more than 100000 playlist nodes"},
        {"larger than 64 MB", repeated(" ", 65u << 20), "the file is larger than the 64 MB an NML import reads"},
    };
    for (const auto& c : cases) {
        const auto path = dir / "hostile.nml";
        nv::test::write_file(path, c.bytes);
        const double file_mib = static_cast<double>(c.bytes.size()) / (1 << 20);
        // The child reports 0 for the outcome the case expects.
        const auto run = nv::test::run_in_child([&] {
            auto s = ten_entries();
            const auto result = import_setlist(s, path, 30);
            if (c.error.empty()) {
                if (!result || s.titles.size() != nml::MAX_NML_PLAYLIST_ENTRIES) return 1;
                if (s.titles[1] != "T004999" || s.titles[199] != "T994801") return 2;
                return 0;
            }
            if (result) return 3;
            if (result.error().message != c.error) {
                std::fprintf(stderr, "%s: %s\n", c.name.c_str(), result.error().message.c_str());
                return 4;
            }
            return s.titles == ten_entries().titles ? 0 : 5;
        });
        ASSERT_TRUE(run.has_value()) << c.name;
        EXPECT_EQ(run->result, 0) << c.name;
        // The text once, a little beside it; never near the limit the program allows any file.
        if (nv::test::kPeakMemoryMeasured) {
            EXPECT_LT(run->peak_mib, file_mib + 16) << c.name;
        }
        EXPECT_LT(run->seconds, 5.0 * nv::test::kTimeFactor) << c.name;  // room for a busy machine
    }
}

// A repeated title is skipped at import, as add_track skips it when the workbook is read at the
// next start; the skips make one log line with their count.
TEST(NmlImport, RepeatedTitlesAreSkippedAsTheWorkbookReadsThemBack) {
    TempDir dir;
    const std::string collection =
        "<ENTRY TITLE=\"Intro\"><LOCATION FILE=\"a\"/></ENTRY><ENTRY TITLE=\"Drop\"><LOCATION FILE=\"b\"/></ENTRY>"
        "<ENTRY TITLE=\"Intro\"><LOCATION FILE=\"c\"/></ENTRY>";
    nv::test::write_file(dir / "set.nml", document(collection, {"a", "b", "a", "c", "b", "d"}));
    nv::web::test::LogCapture log;
    auto s = ten_entries();
    ASSERT_TRUE(import_setlist(s, dir / "set.nml", 30).has_value());
    EXPECT_EQ(s.titles, (std::vector<std::string>{"Intro", "Drop", ""}));
    EXPECT_EQ(s.times, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(log.count_containing("Track Intro already in setlist, skipping add (3 duplicate titles skipped in all)"),
              1u);

    s.titles.pop_back();  // an empty title is never a workbook row
    s.times.pop_back();
    ASSERT_TRUE(write_setlist_sheet(s, dir / "project.ods", 30).has_value());
    EXPECT_EQ(read_setlist_sheet(dir / "project.ods", 30).titles, s.titles);
}

}  // namespace
