// backups/ stays within its bound however many copies a show makes, and removes only the copies
// this program names, oldest first.
#include "project/backups.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>

#include "project/document/live_workbook.h"
#include "testsupport/temp_dir.h"

using namespace nv::project;
namespace fs = std::filesystem;

namespace {

std::size_t copies(const fs::path& dir, std::uintmax_t* bytes = nullptr) {
    std::size_t n = 0;
    if (bytes) *bytes = 0;
    for (const auto& e : fs::directory_iterator(dir / "backups"))
        if (e.path().filename().string().starts_with("project-")) {
            ++n;
            if (bytes) *bytes += e.file_size();
        }
    return n;
}

}  // namespace

// A thousand saves made elsewhere, each changing a cell the program changed too (so each keeps
// both sides in backups/): the folder never holds more than the bound.
TEST(Backups, AThousandOutsideSavesKeepTheFolderWithinItsBound) {
    nv::test::TempDir dir;
    const auto path = dir / "project.ods";
    ProjectSheets start;
    start.cues["A"] = {CueEntry{.label = "one", .time = 1, .beatgrid = 0, .id = 1, .beat_sync = false}};
    ASSERT_TRUE(write_project_sheets(path, start).has_value());
    LiveWorkbook workbook(path, 30.0);
    auto stored = workbook.open();
    SharedCuelist cuelist;
    cuelist.manager = std::move(stored.cuelist);
    SharedSetlist setlist;
    const SharedLists lists{&cuelist, &setlist, stored.meta.get(), 30.0};
    ASSERT_TRUE(workbook.save(lists, true).on_disk);
    const std::string revision = revision_from_workbook(read_ods_workbook(path).value());
    fs::create_directories(dir / "backups");
    nv::test::write_file(dir / "backups" / "mine.txt", "a person's own file");
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(cuelist.manager.set_cue_label("A", 1, "program " + std::to_string(i)).has_value());
        ProjectSheets theirs = start;
        theirs.cues["A"][0].label = "person " + std::to_string(i);
        theirs.meta_rows = {{std::string(kRevisionKey), revision}};
        const auto sibling = dir / "person.ods";
        ASSERT_TRUE(write_project_sheets(sibling, theirs).has_value());
        fs::rename(sibling, path);
        const auto saved = workbook.save(lists, false);
        ASSERT_FALSE(saved.conflicts.empty()) << i;
        ASSERT_LE(copies(dir.path()), kMaxBackups) << i;
    }
    std::uintmax_t bytes = 0;
    EXPECT_EQ(copies(dir.path(), &bytes), kMaxBackups);
    EXPECT_LE(bytes, kMaxBackupBytes);
    EXPECT_TRUE(fs::exists(dir / "backups" / "mine.txt"));
    EXPECT_EQ(cuelist.manager.cues.at("A").at(0).label, "person 999");
}
