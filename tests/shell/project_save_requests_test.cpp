// The windows that save the project on close (Set List, Cue List, the cue editor's retarget and
// close) only ask the save thread: on a big project they return at once, and the write follows.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "app/project_autosave.h"
#include "app/shell/cue_list_actions.h"
#include "app/shell/setlist_actions.h"
#include "project/workbook.h"
#include "testsupport/temp_dir.h"

namespace nv::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

template <typename Predicate>
bool within(std::chrono::milliseconds limit, Predicate done) {
    const auto deadline = clock::now() + limit;
    while (clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST(ProjectSaveRequests, TheClosesOfABigProjectReturnAtOnceAndTheSaveThreadWrites) {
    test::TempDir dir;
    app::ExitSaves lists;
    lists.deck = std::make_shared<deck::SharedDeckState>();
    lists.setlist = std::make_shared<project::SharedSetlist>();
    lists.cuelist = std::make_shared<project::SharedCuelist>();
    lists.project_meta = std::make_shared<project::ProjectMeta>();
    lists.project_path = dir / "project.ods";
    {
        std::unique_lock lock(lists.cuelist->lock);
        for (int i = 0; i < 30'000; ++i) lists.cuelist->manager.add_cue("Track " + std::to_string(i % 300), i, 0);
        lists.cuelist->publish();
    }
    SetlistActionPorts setlist;
    setlist.setlist = lists.setlist;
    setlist.project_file = lists.project_path;
    CueListPorts cue_list;
    cue_list.cuelist = lists.cuelist;
    cue_list.files = std::make_shared<project::ProjectFiles>();
    cue_list.files->project_file = lists.project_path;
    const auto add = [&](const std::string& title) {
        std::unique_lock lock(lists.cuelist->lock);
        lists.cuelist->manager.add_cue(title, 1.0, 0);
        lists.cuelist->publish();
    };
    const auto on_disk = [&](const std::string& title) {
        return fs::exists(lists.project_path) &&
               project::read_cuelist_sheet(lists.project_path).cues_for_track(title) != nullptr;
    };

    // Without a save thread the closes write nothing themselves.
    save_setlist_on_close(setlist);
    save_cue_list_on_close(cue_list);
    EXPECT_FALSE(fs::exists(lists.project_path));

    // What one write of this project takes, for the closes to be measured against.
    auto began = clock::now();
    ASSERT_TRUE(app::save_project_workbook(lists).empty());
    const auto one_write = clock::now() - began;
    fs::remove(lists.project_path);

    app::AutosaveTiming asked_only;
    asked_only.look = 30s;  // no write but the asked ones within the test
    auto autosave = app::ProjectAutosave::start(lists, asked_only);
    const struct {
        const char* window;
        std::function<void()> close;
    } closes[] = {
        {"cue list", [&] { save_cue_list_on_close(cue_list); }},
        {"setlist", [&] { save_setlist_on_close(setlist); }},
        // The cue editor's retarget and close go through the same request.
        {"cue editor", [&] { (void)app::request_project_save(lists.project_path); }},
    };
    std::uint64_t writes = 0;
    for (const auto& c : closes) {
        SCOPED_TRACE(c.window);
        add(c.window);
        began = clock::now();
        c.close();
        const auto took = clock::now() - began;
        EXPECT_LT(took * 20, one_write) << "the close took " << std::chrono::duration<double, std::milli>(took).count()
                                        << " ms; one write takes "
                                        << std::chrono::duration<double, std::milli>(one_write).count() << " ms";
        ASSERT_TRUE(within(60s, [&] { return autosave.writes() > writes; }));
        writes = autosave.writes();
        EXPECT_TRUE(on_disk(c.window));
    }
    EXPECT_TRUE(autosave.stop());
}

}  // namespace
}  // namespace nv::shell
