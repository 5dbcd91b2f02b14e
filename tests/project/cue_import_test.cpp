#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "project/cue_csv.h"
#include "project/cuelist.h"
#include "project/text_util.h"
#include "project/workbook.h"
#include "testsupport/temp_dir.h"

using namespace nv::project;
using nv::test::TempDir;
using nv::test::write_file;

namespace {
CuelistManager previous() {
    CuelistManager list;
    list.add_cue("Old", 1, 0);
    return list;
}
}  // namespace

TEST(CueImport, FileExtensionRules) {
    struct Case {
        const char* path;
        const char* ext;
    };
    const Case cases[] = {{"/a/list.csv", "csv"}, {"/a/list.CSV", "CSV"}, {"/a/list", ""},
                          {"/a/.csv", ""},        {"/a/..", ""},          {"/a.b/list", ""},
                          {"x.tar.ods", "ods"},   {"/a/list.", ""},       {"/a/list.\xff", ""}};
    for (const auto& c : cases) EXPECT_EQ(file_extension(c.path), c.ext) << c.path;
}

TEST(CueImport, UnsupportedExtensionOrUnopenableFileLeavesListUnchanged) {
    TempDir dir;
    write_file(dir / "cues.CSV", "a,b,c,d,e\nT,1,0,,true\n");
    write_file(dir / "cues", "a,b,c,d,e\nT,1,0,,true\n");
    auto list = previous();
    EXPECT_EQ(import_cue_list(list, dir / "cues.CSV").error(), "Unsupported file extension: CSV");
    EXPECT_EQ(import_cue_list(list, dir / "cues").error(), "Unsupported file extension: ");
    EXPECT_EQ(import_cue_list(list, dir / "missing.csv").error(), "Failed to open file");
    std::filesystem::create_directory(dir / "folder.csv");
    EXPECT_EQ(import_cue_list(list, dir / "folder.csv").error(), "Failed to open file");
    EXPECT_EQ(list.tracks, previous().tracks);
    EXPECT_EQ(list.cues, previous().cues);
}

TEST(CueImport, FifoIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    const auto fifo = dir / "cues.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto list = previous();
    auto pending = std::async(std::launch::async, [&] { return import_cue_list(list, fifo); });
    if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the stuck open return so the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        FAIL() << "importing a FIFO waited for a writer";
    }
    EXPECT_EQ(pending.get().error(), "Failed to open file");
    EXPECT_EQ(list.cues, previous().cues);
}

TEST(CueImport, CsvFieldRules) {
    TempDir dir;
    write_file(dir / "cues.csv",
               "Track,Time,Beat,Label,Sync,Id\n"
               "\"Song, Part 1\",1.5,4,\"say \"\"hi\"\"\",true,7\n"
               "Song 2, 1.5,\"1,5\",,TRUE,+8\n"
               "Song 2,2e1,-3.25,x,True,\n"
               "Song 2,inf,nan,y,1,-5\n"
               "Song 2,1,1,z, 1,99999999999\n"
               "Song 3,1,1,only five\n"
               "Song 3,9,9,\"multi\nline\",yes,8\n"
               "\xff\xfe,1,1,bad utf8,true,1\n");
    CuelistManager list = previous();
    ASSERT_TRUE(import_cue_list(list, dir / "cues.csv").has_value());
    EXPECT_EQ(list.tracks, (std::vector<std::string>{"Song, Part 1", "Song 2", "Song 3"}));
    const auto& a = list.cues.at("Song, Part 1");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], (CueEntry{"say \"hi\"", 1.5, 4, 7, true}));
    const auto& b = list.cues.at("Song 2");
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], (CueEntry{"", 0, 0, 8, false}));  // leading space and decimal comma: 0
    EXPECT_EQ(b[1], (CueEntry{"x", 20, -3.25, 9, true}));
    EXPECT_EQ(b[2], (CueEntry{"y", 0, 0, 10, true}));
    EXPECT_EQ(b[3], (CueEntry{"z", 1, 1, 11, false}));
    // A duplicate id from the file gets a fresh one; a record of 5 fields under a 6-field header is skipped.
    EXPECT_EQ(list.cues.at("Song 3"), (std::vector<CueEntry>{{"multi\nline", 9, 9, 12, false}}));
    EXPECT_EQ(list.next_id, 13u);
}

TEST(CueImport, CsvKeepsFileOrderAndFiveFieldHeader) {
    TempDir dir;
    write_file(dir / "five.csv", "a,b,c,d,e\r\nT,3,0,late,false\r\nT,1,0,early,1\rU,0,0,,\n\n");
    CuelistManager list;
    ASSERT_TRUE(import_cue_list(list, dir / "five.csv").has_value());
    ASSERT_EQ(list.cues.at("T").size(), 2u);
    EXPECT_EQ(list.cues.at("T")[0].label, "late");  // not sorted by the import
    EXPECT_EQ(list.cues.at("T")[0].id, 0u);         // 5 fields: fresh ids in file order
    EXPECT_EQ(list.cues.at("T")[1].id, 1u);
    EXPECT_EQ(list.cues.at("U")[0].id, 2u);
    list.add_cue("T", 2, 0);  // the next add sorts the track
    EXPECT_EQ(list.cues.at("T")[0].label, "early");
    EXPECT_EQ(list.cues.at("T")[2].label, "late");
}

TEST(CueImport, HeaderOnlyOrUnusableFileEmptiesTheList) {
    TempDir dir;
    write_file(dir / "header.csv", "Track,Time,Beat,Label,Sync,Id\n");
    write_file(dir / "bad.csv", "a,b,c,d\nx,y,z,w\n");
    for (const char* name : {"header.csv", "bad.csv"}) {
        auto list = previous();
        ASSERT_TRUE(import_cue_list(list, dir / name).has_value()) << name;
        EXPECT_TRUE(list.tracks.empty()) << name;
        EXPECT_TRUE(list.cues.empty()) << name;
        EXPECT_EQ(list.next_id, 0u) << name;
    }
}

// A workbook without a "cuelist" sheet empties the list; a file that is no workbook, or none at
// all, is an error and leaves the list as it was.
TEST(CueImport, OdsWithoutCuelistSheetEmptiesTheListAndABrokenOneChangesNothing) {
    TempDir dir;
    write_meta_sheet(ProjectMeta{}, dir / "meta-only.ods");
    auto list = previous();
    ASSERT_TRUE(import_cue_list(list, dir / "meta-only.ods").has_value());
    EXPECT_TRUE(list.tracks.empty());
    EXPECT_TRUE(list.cues.empty());

    write_file(dir / "broken.ods", "not a zip");
    for (const char* name : {"broken.ods", "missing.ods"}) {
        list = previous();
        const auto r = import_cue_list(list, dir / name);
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(list.cues, previous().cues) << name;
        EXPECT_EQ(list.tracks, previous().tracks) << name;
    }
    EXPECT_EQ(import_cue_list(list, dir / "missing.ods").error(), "Failed to open file");
}

TEST(CueImport, DecimalParsing) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {{"1.5", 1.5},          {"-2", -2.0},          {"+.5", 0.5},          {"5.", 5.0},
                          {"1e3", 1000.0},       {"1E-1", 0.1},         {" 1", std::nullopt},  {"1 ", std::nullopt},
                          {"1,5", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt},
                          {"", std::nullopt},    {".", std::nullopt},   {"1e", std::nullopt},  {"-", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}
