#include "project/setlist_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/workbook.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace nv::project;
using nv::test::TempDir;
using nv::test::write_file;
const std::string kFixtures = std::string(NV_PROJECT_FIXTURES) + "/nml/";

SetlistManager ten_entries() {
    SetlistManager s;
    for (int i = 0; i < 10; ++i) s.add_track("Old " + std::to_string(i), i);
    s.fuzzy = false;
    s.threshold = 0.5f;
    return s;
}

void expect_unchanged(const SetlistManager& s) {
    const auto before = ten_entries();
    EXPECT_EQ(s.titles, before.titles);
    EXPECT_EQ(s.times, before.times);
}

TEST(SetlistImport, NmlReplacesTheSetlistWithTitlesAtZero) {
    TempDir dir;
    auto s = ten_entries();
    // Extension in capitals; playlist of exactly 200 entries over 150 tracks: a repeated title
    // is skipped, as the workbook reads it back.
    const auto path = dir / "set.NML";
    write_file(path, nv::test::read_file(kFixtures + "playlist_200.nml"));
    ASSERT_TRUE(import_setlist(s, path, 30).has_value());
    ASSERT_EQ(s.titles.size(), 150u);
    EXPECT_EQ(s.titles[0], "Track 000");
    EXPECT_EQ(s.titles[149], "Track 149");
    EXPECT_EQ(s.times, std::vector<double>(150, 0.0));
    EXPECT_FALSE(s.fuzzy);
    EXPECT_FLOAT_EQ(s.threshold, 0.5f);
}

TEST(SetlistImport, NmlFailuresLeaveTheSetlistAsItWas) {
    TempDir dir;
    struct Case {
        std::string name, bytes, error;
    };
    const std::vector<Case> cases = {
        {"201 entries", nv::test::read_file(kFixtures + "playlist_201.nml"),
         "Playlist has too many entries (201), maximum allowed is 200"},
        {"no playlist", "<NML><COLLECTION/></NML>", "No playlist found in NML file"},
        {"not xml", "{}", "Failed to parse NML file"},
        {"not utf-8", "<NML TITLE=\"\xff\"><PLAYLISTS><NODE TYPE=\"PLAYLIST\"/></PLAYLISTS></NML>",
         "Failed to parse NML file"},
    };
    for (const auto& c : cases) {
        auto s = ten_entries();
        write_file(dir / "x.nml", c.bytes);
        const auto result = import_setlist(s, dir / "x.nml", 30);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message, c.error) << c.name;
        expect_unchanged(s);
    }
    auto s = ten_entries();
    EXPECT_EQ(import_setlist(s, dir / "missing.nml", 30).error().message, "Failed to parse NML file");
    expect_unchanged(s);
}

TEST(SetlistImport, CsvRecordsByFieldCount) {
    TempDir dir;
    struct Case {
        std::string name, csv;
        double fps;
        std::vector<std::string> titles;
        std::vector<double> times;
    };
    const std::vector<Case> cases = {
        {"one field", "Track\nIntro\n\"A, B\"\n", 30, {"Intro", "A, B"}, {0, 0}},
        {"two fields", "Track,Seconds\r\nIntro,12.5\r\nOutro,soon\r\n", 30, {"Intro", "Outro"}, {12.5, 0}},
        {"five fields at 25", "Track,Hours,Minutes,Seconds,Frames\nIntro,0,1,30,12\n", 25, {"Intro"}, {90.48}},
        {"five fields at 30", "Track,Hours,Minutes,Seconds,Frames\nIntro,0,1,30,12\n", 30, {"Intro"}, {90.4}},
        // At 29.97 the fields are the table's drop-frame labels; fields that are no labels add up.
        {"drop-frame labels at 29.97", "Track,Hours,Minutes,Seconds,Frames\nNine,0,9,0,0\nTwo,0,1,0,2\n", 29.97,
         {"Nine", "Two"}, {16182 / 29.97, 1800 / 29.97}},
        {"other fields at 29.97", "Track,Hours,Minutes,Seconds,Frames\nHalf,0,0,1.5,0\nMinus,0,0,-2,0\n", 29.97,
         {"Half", "Minus"}, {1.5, -2}},
        {"duplicates and empty titles", "Track\nIntro\nIntro\n\"\"\n", 30, {"Intro", ""}, {0, 0}},
        {"header only", "Track,Seconds\n", 30, {}, {}},
        // A first row that is no header is a track: files another program wrote keep their first.
        {"no header, one field", "Intro\nOutro\n", 30, {"Intro", "Outro"}, {0, 0}},
        {"no header, two fields", "Intro,12.5\nOutro,20\n", 30, {"Intro", "Outro"}, {12.5, 20}},
        {"no header, five fields", "Intro,0,1,30,12\nOutro,0,2,0,0\n", 25, {"Intro", "Outro"}, {90.48, 120}},
        {"no header, a title that reads like words", "Intro,,,,\n", 25, {"Intro"}, {0}},
        {"another program's header", "Name,Start\nIntro,3\n", 30, {"Intro"}, {3}},
        {"a caption in capitals after a byte-order mark", "\xEF\xBB\xBFTITLE\nIntro\n", 30, {"Intro"}, {0}},
    };
    for (const auto& c : cases) {
        auto s = ten_entries();
        write_file(dir / "set.csv", c.csv);
        ASSERT_TRUE(import_setlist(s, dir / "set.csv", c.fps).has_value()) << c.name;
        EXPECT_EQ(s.titles, c.titles) << c.name;
        ASSERT_EQ(s.times.size(), c.times.size()) << c.name;
        for (std::size_t i = 0; i < c.times.size(); ++i) EXPECT_NEAR(s.times[i], c.times[i], 1e-9) << c.name;
        EXPECT_FALSE(s.fuzzy);
    }
}

TEST(SetlistImport, BadCsvLeavesTheSetlistAsItWas) {
    TempDir dir;
    const std::vector<std::string> bad = {
        "Track,Seconds\nIntro,12.5\nMiddle,1,2\nOutro,3\n",  // a record with another field count
        "Track\nIntro\n\xC3\x28\n",                          // invalid UTF-8
    };
    for (const auto& csv : bad) {
        auto s = ten_entries();
        write_file(dir / "bad.csv", csv);
        EXPECT_FALSE(import_setlist(s, dir / "bad.csv", 30).has_value());
        expect_unchanged(s);
    }
    // No usable row: the person's setlist stays, and the text says why.
    const std::string widths = "; a setlist CSV has 1 (title), 2 (title, seconds) or 5 (title, hours, minutes, "
                               "seconds, frames)";
    const std::pair<std::string, std::string> unusable[] = {
        {"a,b,c\nIntro,1,2\nOutro,3,4\n", "its rows have 3 fields" + widths},
        {"Track,A,B,C,D,E\nIntro,0,1,30,12,x\n", "its rows have 6 fields" + widths},
        {"a,b,c,d\n", "its rows have 4 fields" + widths},
        {"", "the file holds no rows"},
        {"\r\n\n", "the file holds no rows"},
    };
    for (const auto& [csv, error] : unusable) {
        auto s = ten_entries();
        write_file(dir / "unusable.csv", csv);
        const auto result = import_setlist(s, dir / "unusable.csv", 30);
        ASSERT_FALSE(result.has_value()) << csv;
        EXPECT_EQ(result.error().message, error) << csv;
        expect_unchanged(s);
    }
    auto s = ten_entries();
    const auto missing = import_setlist(s, dir / "missing.csv", 30);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, IoError::Kind::NotFound);
    expect_unchanged(s);
}

TEST(SetlistImport, WorkbookAndOtherExtensions) {
    TempDir dir;
    auto s = ten_entries();
    write_file(dir / "notes.txt", "Track\nIntro\n");
    ASSERT_TRUE(import_setlist(s, dir / "notes.txt", 30).has_value());
    ASSERT_TRUE(import_setlist(s, dir / "noext", 30).has_value());
    expect_unchanged(s);

    // A workbook without a "setlist" sheet empties the setlist; fuzzy settings stay.
    write_meta_sheet(ProjectMeta{}, dir / "p.ods");
    ASSERT_TRUE(import_setlist(s, dir / "p.ods", 30).has_value());
    EXPECT_TRUE(s.titles.empty());
    EXPECT_FALSE(s.fuzzy);

    SetlistManager source;
    source.add_track("Intro", 90.48);
    ASSERT_TRUE(write_setlist_sheet(source, dir / "p.ods", 25).has_value());
    ASSERT_TRUE(import_setlist(s, dir / "p.ods", 25).has_value());
    EXPECT_EQ(s.titles, std::vector<std::string>{"Intro"});
    EXPECT_NEAR(s.times[0], 90.48, 1e-9);

    // A file that is no workbook is an error and changes nothing.
    s = ten_entries();
    write_file(dir / "broken.ods", "not a zip");
    EXPECT_FALSE(import_setlist(s, dir / "broken.ods", 30).has_value());
    expect_unchanged(s);
}

}  // namespace
