// A project workbook held at start is the person's file: no export they point at it replaces it,
// whatever kind of file the export writes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "project/chat_export.h"
#include "project/fake_dialogs.h"
#include "project/fake_script_editor.h"
#include "project/played_tracks.h"
#include "project/project_transfer.h"
#include "project/script_files.h"
#include "project/workbook_hold.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::project::test::FakeDialogs;
using nv::project::test::FakeEditor;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;

TEST(HeldWorkbook, NoExportReplacesTheHeldFile) {
    TempDir dir;
    const fs::path held = dir / "project.ods";
    write_file(held, "PK not quite a workbook");
    write_file(dir / "chat_log.csv", "Time (UTC),From,Message\n");
    write_file(dir / "track_log.jsonl", "");
    auto files = std::make_shared<ProjectFiles>();
    files->cuelist = std::make_shared<SharedCuelist>();
    files->setlist = std::make_shared<SharedSetlist>();
    files->meta = std::make_shared<ProjectMeta>();
    files->project_file = dir / "other.ods";
    files->config_dir = dir.path();
    files->cuelist->manager.add_cue("Intro", 1.5, 4);
    auto editor = std::make_shared<FakeEditor>();
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<FakeDialogs>)> start;
    };
    const Case cases[] = {
        {"chat log", [&](auto d) { export_chat_log(d, dir / "chat_log.csv", nv::core::system_clock()); }},
        {"track list",
         [&](auto d) {
             export_playlist({2024, 1, 1, 0, 0, 0}, {2024, 1, 2, 0, 0, 0}, d, dir / "track_log.jsonl");
         }},
        {"Lua script", [&](auto d) { export_lua_script("Global Script", "print(1)", editor, d); }},
        {"project", [&](auto d) { export_project(files, d); }},
        {"cue list", [&](auto d) { export_cue_list(files, d); }},
    };
    const fs::path chosen = dir / "sub" / ".." / "project.ods";
    fs::create_directory(dir / "sub");
    const std::string text = held_workbook_text(chosen, "not a zip archive");
    hold_workbook(held, "not a zip archive");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialogs = std::make_shared<FakeDialogs>();
        dialogs->replace = true;
        dialogs->answers.push_back(chosen);  // named through "..": the same file
        editor->message.clear();
        c.start(dialogs);
        EXPECT_EQ(read_file(held), "PK not quite a workbook");
        // The person is told why, in the export's own way.
        const std::string told = dialogs->errors.empty() ? editor->message : dialogs->errors.back().second;
        EXPECT_NE(told.find(text), std::string::npos) << told;
    }
    release_workbook(held);
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

}  // namespace
