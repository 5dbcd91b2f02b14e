#include "app/legacy_migration.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/files.h"
#include "project/workbook.h"
#include "testsupport/temp_dir.h"

namespace nv::app {
namespace {

namespace fs = std::filesystem;
using nv::test::write_file;

struct Managers {
    project::SharedCuelist cuelist;
    project::SharedSetlist setlist;
};

TEST(LegacyMigration, ScriptIds) {
    struct Case {
        const char* stem;
        std::optional<std::uint32_t> id;
    };
    for (const auto& c :
         {Case{"script_7", 7u}, Case{"script_+12", 12u}, Case{"script_4294967295", 4294967295u},
          Case{"script_4294967296", {}}, Case{"script_", {}}, Case{"script_+", {}}, Case{"script_-1", {}},
          Case{"script_a", {}}, Case{"script_1a", {}}, Case{"notes", {}}, Case{"Script_1", {}}, Case{"script_++1", {}}})
        EXPECT_EQ(legacy_script_id(c.stem), c.id) << c.stem;
}

TEST(LegacyMigration, FreshInstallationOnlyLogs) {
    nv::test::TempDir dir;
    Managers m;
    log::ScopedCapture capture;
    migrate_legacy_storage(dir.path(), m.cuelist, m.setlist);
    EXPECT_TRUE(capture.contains(log::Level::Info, "Found legacy storage, migrating!!!"));
    EXPECT_EQ(capture.events().size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "project.ods"));
    EXPECT_TRUE(m.cuelist.manager.cues.empty());
    EXPECT_TRUE(m.setlist.manager.titles.empty());
}

TEST(LegacyMigration, MovesEveryLegacyItemIntoTheWorkbookAndLeavesThemInPlace) {
    nv::test::TempDir dir;
    write_file(dir / "cuelist.csv", "title,time,beat,label,sync,id\nSong A,12.5,4,Drop,false,3\n");
    write_file(dir / "setlist.csv", "title,seconds\nSong A,0\nSong B,240\n");
    fs::create_directories(dir / "scripts");
    write_file(dir / "scripts" / "script_7.lua", "print(7)");
    write_file(dir / "scripts" / "script_12.txt", "print(12)");
    for (const char* skipped : {"notes.lua", "script_.lua", "script_4294967296.lua", "script_-1.lua"})
        write_file(dir / "scripts" / skipped, "skipped");
    Managers m;
    log::ScopedCapture capture;
    // One write of the workbook: a cut part-way leaves either no workbook or all of it.
    const auto temp_counter = [] {
        auto name = platform::temp_sibling_path("x").filename().string();  // x.<pid>.<n>.tmp
        name.resize(name.size() - 4);
        return std::stoull(name.substr(name.rfind('.') + 1));
    };
    const auto before = temp_counter();
    migrate_legacy_storage(dir.path(), m.cuelist, m.setlist);
    EXPECT_EQ(temp_counter() - before - 1, 1u);

    EXPECT_TRUE(capture.contains(log::Level::Info, "Migrated 2 legacy script(s)"));
    for (const auto& e : capture.events()) EXPECT_NE(e.level, log::Level::Error) << e.message;
    ASSERT_NE(m.cuelist.manager.cues_for_track("Song A"), nullptr);
    EXPECT_EQ(m.setlist.manager.titles, (std::vector<std::string>{"Song A", "Song B"}));

    const auto project = dir / "project.ods";
    EXPECT_EQ(project::read_cuelist_sheet(project).cues, m.cuelist.manager.cues);
    EXPECT_EQ(project::read_setlist_sheet(project, 30.0).titles, m.setlist.manager.titles);
    const auto scripts = project::read_scripts_sheet(project);
    ASSERT_TRUE(scripts.has_value());
    EXPECT_EQ(*scripts, (project::ScriptMap{{7, "print(7)"}, {12, "print(12)"}}));
    for (const char* kept : {"cuelist.csv", "setlist.csv", "scripts/script_7.lua"})
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;

    // The workbook now exists: a second start migrates nothing.
    log::ScopedCapture again;
    migrate_legacy_storage(dir.path(), m.cuelist, m.setlist);
    EXPECT_TRUE(again.events().empty());
}

TEST(LegacyMigration, UnreadableScriptsAreLoggedAndTheRestGoOn) {
    nv::test::TempDir dir;
    fs::create_directories(dir / "scripts" / "script_3.lua");  // a folder, not a file
    write_file(dir / "scripts" / "script_4.lua", "ok");
    Managers m;
    log::ScopedCapture capture;
    migrate_legacy_storage(dir.path(), m.cuelist, m.setlist);
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to read legacy script"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Migrated 1 legacy script(s)"));
}

TEST(LegacyMigration, SkippedWithoutAConfigFolder) {
    Managers m;
    log::ScopedCapture capture;
    migrate_legacy_storage(std::nullopt, m.cuelist, m.setlist);
    EXPECT_TRUE(capture.events().empty());
}

}  // namespace
}  // namespace nv::app
