// Round trips through LibreOffice (headless), when it is installed: it must read our workbooks,
// and we must read what it saves.
#include <gtest/gtest.h>

#include <cstdlib>

#include "project/workbook.h"
#include "soffice.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

using namespace nv::project;
using nv::test::find_soffice;
using nv::test::read_file;
using nv::test::soffice_convert;
using nv::test::TempDir;
namespace fs = std::filesystem;

namespace {

class LibreOffice : public testing::Test {
protected:
    void SetUp() override {
        soffice_ = find_soffice();
        if (soffice_.empty()) NV_SKIP_WITHOUT_PEER() << "LibreOffice (soffice) is not installed";
    }
    fs::path soffice_;
    TempDir dir_;
};

// Indentation, double and trailing spaces, blank lines, XML specials.
const std::string kSpaces =
    "-- cue script\n"
    "function run()\n"
    "    local  a = 1   -- two spaces, then three\n"
    "  if a then print(\"<x> & y\")  \n"
    "\n"
    "\n"
    "    end\n"
    "   end \n"
    "  ünï\n";
// Tabs in a script of several lines. LibreOffice 7.4 keeps them when it reads the file and
// exports CSV, but its own ODS writer drops tabs from cells of several paragraphs.
const std::string kTabs = "function f()\n\tif a then\n\t\tprint(\"x\t y\")\n\tend\nend";
const std::string kTabLine = "\tlocal  x\t=  1  ";

void write_project(const fs::path& path, const ScriptMap& scripts) {
    CuelistManager cues;
    cues.add_cue("Intro", 1.25, 2);
    const auto id = cues.add_cue("Intro", 0.5, 0);
    cues.set_cue_label("Intro", id, "Drop, \"big\"");
    cues.set_beat_sync("Intro", id, true);
    SetlistManager setlist;
    setlist.add_track("Intro", 90.52);
    setlist.add_track("Outro  two", 3723.48);
    ProjectMeta meta;
    meta.project_name = "My Show";
    ASSERT_TRUE(write_cuelist_sheet(cues.cues, path).has_value());
    ASSERT_TRUE(write_setlist_sheet(setlist, path, 25).has_value());
    write_meta_sheet(meta, path);
    ASSERT_TRUE(write_scripts_sheet(path, scripts).has_value());
}

}  // namespace

TEST_F(LibreOffice, ExportsEverySheetToTheExpectedRows) {
    const auto path = dir_ / "project.ods";
    write_project(path, {{0, kTabs}, {GLOBAL_SCRIPT_ID, kSpaces}});
    ASSERT_TRUE(soffice_convert(soffice_, dir_ / "profile",
                                "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1",
                                dir_ / "csv", path))
        << read_file(dir_ / "soffice.txt");
    ASSERT_TRUE(fs::exists(dir_ / "csv" / "project-cuelist.csv")) << read_file(dir_ / "soffice.txt");
    EXPECT_EQ(read_file(dir_ / "csv" / "project-cuelist.csv"),
              "Track,Time,Beatgrid,Label,Beat,Id\n"
              "Intro,0.5,0,\"Drop, \"\"big\"\"\",TRUE,1\n"
              "Intro,1.25,2,,FALSE,0\n");
    EXPECT_EQ(read_file(dir_ / "csv" / "project-setlist.csv"),
              "Track,Timecode\nIntro,00:01:30:13\nOutro  two,01:02:03:12\n");
    EXPECT_EQ(read_file(dir_ / "csv" / "project-meta.csv"), "Key,Value\nproject_name,My Show\n");
    EXPECT_EQ(read_file(dir_ / "csv" / "project-scripts.csv"),
              "CueId,Script\n"
              "0,\"function f()\n\tif a then\n\t\tprint(\"\"x\t y\"\")\n\tend\nend\"\n"
              "4294967295,\"-- cue script\nfunction run()\n    local  a = 1   -- two spaces, then three\n"
              "  if a then print(\"\"<x> & y\"\")  \n\n\n    end\n   end \n  ünï\n\"\n");
}

TEST_F(LibreOffice, WorkbookSavedByLibreOfficeReadsBackUnchanged) {
    const auto path = dir_ / "project.ods";
    write_project(path, {{0, kSpaces}, {GLOBAL_SCRIPT_ID, kTabLine}});
    ASSERT_TRUE(soffice_convert(soffice_, dir_ / "profile", "ods", dir_ / "saved", path))
        << read_file(dir_ / "soffice.txt");
    const auto saved = dir_ / "saved" / "project.ods";
    ASSERT_TRUE(fs::exists(saved)) << read_file(dir_ / "soffice.txt");

    const auto scripts = read_scripts_sheet(saved);
    ASSERT_TRUE(scripts.has_value()) << scripts.error().message;
    ASSERT_EQ(scripts->size(), 2u);
    EXPECT_EQ(scripts->at(0), kSpaces);
    EXPECT_EQ(scripts->at(GLOBAL_SCRIPT_ID), kTabLine);
    EXPECT_EQ(read_cuelist_sheet(saved).cues, read_cuelist_sheet(path).cues);
    const auto setlist = read_setlist_sheet(saved, 25);
    EXPECT_EQ(setlist.titles, (std::vector<std::string>{"Intro", "Outro  two"}));
    EXPECT_EQ(read_meta_sheet(saved)->project_name, "My Show");

    // Our writer keeps every sheet LibreOffice saved, including its trailing repeated rows.
    ASSERT_TRUE(write_scripts_sheet(saved, {{5, "x"}}).has_value());
    EXPECT_EQ(read_cuelist_sheet(saved).cues, read_cuelist_sheet(path).cues);
    EXPECT_EQ(read_meta_sheet(saved)->project_name, "My Show");
}
