#include <gtest/gtest.h>

#include <shared_mutex>

#include "app/save_all.h"
#include "app/workbook_script_sheet.h"
#include "project/workbook_hold.h"
#include "project/workbook_sync.h"
#include "testsupport/temp_dir.h"

namespace nv::app {
namespace {

namespace fs = std::filesystem;

// The project's lists with one cue, written once: the program's file, as the save sees it.
struct SavedProject {
    nv::test::TempDir dir;
    fs::path path = dir / "project.ods";
    ExitSaves s;
    std::vector<project::OutsideMerge> heard;
    SavedProject() {
        s.setlist = std::make_shared<project::SharedSetlist>();
        s.cuelist = std::make_shared<project::SharedCuelist>();
        s.project_meta = std::make_shared<project::ProjectMeta>();
        s.project_path = path;
        s.workbook = std::make_shared<project::LiveWorkbook>(path, 30.0);
        (void)s.workbook->open();
        s.cuelist->manager.add_cue("Opener", 1.0, 0.0);
        EXPECT_TRUE(save_project_workbook(s).empty());
        s.merged = [this](const project::OutsideMerge& m) { heard.push_back(m); };
    }
    ~SavedProject() {
        project::release_workbook(path);
    }
};

}  // namespace

// The save's own wiring: someone else's save is merged into the lists before the write, the
// `merged` hook hears of it, and the file written holds both sides.
TEST(SaveMerge, ASaveMadeElsewhereIsMergedPublishedAndWritten) {
    SavedProject project;
    auto& [dir, path, s, heard] = project;

    // A person's save: the cue relabelled and a setlist row added, through a sibling renamed over.
    auto theirs = project::ProjectSheets{};
    theirs.cues = s.cuelist->manager.cues;
    theirs.cues["Opener"][0].label = "intro";
    theirs.setlist.add_track("Closer", 60.0);
    const fs::path sibling = dir / "person.ods";
    ASSERT_TRUE(project::write_project_sheets(sibling, theirs).has_value());
    fs::rename(sibling, path);

    s.cuelist->manager.add_cue("Opener", 2.0, 0.0);
    ASSERT_TRUE(save_project_workbook(s).empty());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].cues && heard[0].setlist);
    EXPECT_FALSE(heard[0].meta);
    EXPECT_EQ(s.cuelist->published.load()->at("Opener").at(0).label, "intro");

    const auto written = project::read_project(path, 30.0);
    ASSERT_EQ(written.cuelist.cues.at("Opener").size(), 2u);
    EXPECT_EQ(written.cuelist.cues.at("Opener")[0].label, "intro");
    EXPECT_EQ(written.setlist.titles, std::vector<std::string>{"Closer"});

    // The program's own write is no change on the next save.
    heard.clear();
    ASSERT_TRUE(save_project_workbook(s).empty());
    EXPECT_TRUE(heard.empty());
}

// The engine's own script edit, written through the live workbook, is not taken for someone else's;
// a script a person changed in the file is, and the hook says so (the program then reloads the cue
// scripts).
TEST(SaveMerge, OnlyAnOutsideChangeOfTheScriptsSheetAsksForAReload) {
    SavedProject project;
    auto& [dir, path, s, heard] = project;

    ASSERT_TRUE(workbook_script_sheet(path, s.workbook)
                    .update([](scripting::ScriptTexts& texts) {
                        texts[0] = "print('ours')";
                        return true;
                    })
                    .has_value());
    ASSERT_TRUE(save_project_workbook(s).empty());
    EXPECT_TRUE(heard.empty());

    const fs::path sibling = dir / "person.ods";
    fs::copy_file(path, sibling);
    ASSERT_TRUE(project::write_scripts_sheet(sibling, {{0, "print('theirs')"}}).has_value());
    fs::rename(sibling, path);
    ASSERT_TRUE(save_project_workbook(s).empty());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].scripts);
    EXPECT_FALSE(heard[0].cues);
}

// A file changed into one that cannot be read is not written over; the sheets count as not saved.
TEST(SaveMerge, AFileUnreadableSinceTheLastWriteIsNotWrittenOver) {
    SavedProject project;
    auto& [dir, path, s, heard] = project;
    nv::test::write_file(path, "PK\x03\x04 cut short");
    s.cuelist->manager.add_cue("Opener", 2.0, 0.0);
    EXPECT_EQ(save_project_workbook(s), (std::vector<std::string>{"project.ods (setlist)", "project.ods (cuelist)"}));
    EXPECT_EQ(nv::test::read_file(path), "PK\x03\x04 cut short");
}

}  // namespace nv::app
