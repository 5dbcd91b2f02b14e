#include "app/project_autosave.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

#include "project/workbook.h"
#include "project/workbook_hold.h"
#include "testsupport/temp_dir.h"

namespace nv::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Lists {
    nv::test::TempDir dir;
    ExitSaves saves;
    Lists() {
        saves.deck = std::make_shared<deck::SharedDeckState>();
        saves.setlist = std::make_shared<project::SharedSetlist>();
        saves.cuelist = std::make_shared<project::SharedCuelist>();
        saves.project_meta = std::make_shared<project::ProjectMeta>();
        saves.project_path = dir / "project.ods";
    }
    void record(const std::string& title, double time) {
        std::unique_lock lock(saves.cuelist->lock);
        saves.cuelist->manager.add_cue(title, time, 0.0);
        saves.cuelist->publish();
    }
};

template <typename Predicate>
bool within(std::chrono::milliseconds limit, Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

const AutosaveTiming kQuick{20ms, 100ms};

TEST(ProjectAutosave, EachListsChangeReachesTheWorkbookWhileTheProgramRuns) {
    Lists l;
    auto autosave = ProjectAutosave::start(l.saves, kQuick);
    l.record("Opener", 12.0);
    EXPECT_TRUE(within(2s, [&] {
        return fs::exists(l.saves.project_path) &&
               project::read_cuelist_sheet(l.saves.project_path).cues_for_track("Opener") != nullptr;
    }));
    {
        std::lock_guard lock(l.saves.setlist->lock);
        l.saves.setlist->manager.add_track("Closer", 3600.0);
    }
    EXPECT_TRUE(within(2s, [&] {
        return project::read_setlist_sheet(l.saves.project_path, 30.0).titles == std::vector<std::string>{"Closer"};
    }));
    {
        std::unique_lock lock(l.saves.project_meta->lock);
        l.saves.project_meta->project_name = "Friday";
    }
    EXPECT_TRUE(within(2s, [&] { return project::read_meta_sheet(l.saves.project_path)->project_name == "Friday"; }));
    autosave.stop();
}

TEST(ProjectAutosave, ABurstOfChangesIsWrittenWhileItLastsAndEndsWithTheLastOne) {
    Lists l;
    auto autosave = ProjectAutosave::start(l.saves, kQuick);
    // A cue every 5 ms never settles for a look: the longest wait writes anyway, while the burst
    // goes on. It goes on until then (a busy machine gives the writer its turn late), or 5 s.
    bool seen_during = false;
    std::size_t recorded = 0;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (recorded < 100 || (!seen_during && std::chrono::steady_clock::now() < give_up)) {
        l.record("Flood", static_cast<double>(recorded++));
        std::this_thread::sleep_for(5ms);
        seen_during = seen_during || fs::exists(l.saves.project_path);
    }
    EXPECT_TRUE(seen_during);
    EXPECT_TRUE(within(2s, [&] {
        const auto read = project::read_cuelist_sheet(l.saves.project_path);
        const auto* cues = read.cues_for_track("Flood");
        return cues && cues->size() == recorded;
    }));
    autosave.stop();
}

TEST(ProjectAutosave, WritesNothingWithoutAChangeNorOverAHeldWorkbook) {
    Lists l;
    auto autosave = ProjectAutosave::start(l.saves, kQuick);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(l.saves.project_path));

    nv::test::write_file(l.saves.project_path, "not a workbook");
    project::hold_workbook(l.saves.project_path, "not a zip archive");
    l.record("Held", 1.0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(nv::test::read_file(l.saves.project_path), "not a workbook");
    project::release_workbook(l.saves.project_path);
    // What changed while it was held is the one who lets it go's to write, not a later look's.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(nv::test::read_file(l.saves.project_path), "not a workbook");
    l.record("After", 2.0);
    EXPECT_TRUE(within(2s, [&] { return nv::test::read_file(l.saves.project_path) != "not a workbook"; }));
    autosave.stop();
}

}  // namespace
}  // namespace nv::app
