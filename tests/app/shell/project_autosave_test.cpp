#include "app/project_autosave.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

#include "project/ods.h"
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

const AutosaveTiming kQuick{20ms, 0.2, 50ms, 200ms};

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
    // A cue every 5 ms: the spaced writes go on during the burst. It goes on until one is seen (a
    // busy machine gives the writer its turn late), or 5 s.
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
    // Replacing it, as the person chose, sets it aside first: then the program's lists are written.
    ASSERT_TRUE(project::move_unreadable(l.saves.project_path).has_value());
    l.record("After", 2.0);
    EXPECT_TRUE(within(2s, [&] { return project::read_cuelist_sheet(l.saves.project_path).cues_for_track("After"); }));
    autosave.stop();
}

// A write that fails is not taken as saved: the notice names the cause, the thread tries again on
// its own, and once the file can be written it is, without a further edit. The exit then has
// nothing left to write; before that it would have.
TEST(ProjectAutosave, AFailedWriteIsShownRetriedAndWrittenOnceItCanBe) {
    Lists l;
    auto autosave = ProjectAutosave::start(l.saves, kQuick);
    std::vector<ProjectSaveNotice> heard;
    std::mutex heard_lock;
    autosave.on_notice([&](const ProjectSaveNotice& n) {
        std::lock_guard guard(heard_lock);
        heard.push_back(n);
    });
    l.record("First", 1.0);
    ASSERT_TRUE(within(2s, [&] { return autosave.writes() == 1; }));
    // A read-only file: the replacing write refuses it, whoever runs the test.
    fs::permissions(l.saves.project_path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    l.record("While refused", 2.0);
    ASSERT_TRUE(within(2s, [&] { return !autosave.notice().not_saved.empty(); }));
    EXPECT_EQ(autosave.notice().not_saved,
              "project.ods not saved: it may not be written (Permission denied). Trying again; what you record is "
              "kept while the program runs.");
    std::this_thread::sleep_for(300ms);  // a few retries at 50, 100, 200 ms
    EXPECT_EQ(autosave.writes(), 1u);
    fs::permissions(l.saves.project_path, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(within(2s, [&] {
        return project::read_cuelist_sheet(l.saves.project_path).cues_for_track("While refused") != nullptr;
    }));
    EXPECT_TRUE(within(1s, [&] { return autosave.notice().not_saved.empty(); }));
    EXPECT_TRUE(autosave.stop());
    std::lock_guard guard(heard_lock);
    ASSERT_GE(heard.size(), 3u);  // the first (empty), the failure, the recovery
    EXPECT_TRUE(heard.front().not_saved.empty());
    EXPECT_FALSE(heard[1].not_saved.empty());
    EXPECT_TRUE(heard.back().not_saved.empty());
}

TEST(ProjectAutosave, TheExitWritesOnlyWhatIsNotOnDisk) {
    Lists l;
    auto slow = kQuick;
    slow.look = 10s;  // only asked writes
    // No file yet: the exit makes one even when nothing changed.
    EXPECT_FALSE(ProjectAutosave::start(l.saves, slow).stop());
    auto autosave = ProjectAutosave::start(l.saves, slow);
    l.record("Written", 1.0);
    ASSERT_TRUE(request_project_save(l.saves.project_path));
    ASSERT_TRUE(within(2s, [&] { return autosave.writes() == 1; }));
    // Nothing changed since: nothing left for the exit.
    EXPECT_TRUE(autosave.stop());
    // A stopped thread takes no more requests.
    EXPECT_FALSE(request_project_save(l.saves.project_path));
    // A change it has not written yet is the exit's.
    auto second = ProjectAutosave::start(l.saves, slow);
    l.record("Not yet", 2.0);
    EXPECT_FALSE(second.stop());
}

TEST(ProjectAutosave, SaysWhileLibreOfficeHasTheWorkbookOpen) {
    Lists l;
    EXPECT_EQ(libreoffice_lock_path(l.saves.project_path), l.dir / ".~lock.project.ods#");
    auto autosave = ProjectAutosave::start(l.saves, kQuick);
    nv::test::write_file(libreoffice_lock_path(l.saves.project_path), ",person,host,30.12.2026 01:00,person;");
    EXPECT_TRUE(within(2s, [&] {
        return autosave.notice().open_elsewhere ==
               "project.ods is open in LibreOffice: the program's changes are kept and merged into it.";
    }));
    fs::remove(libreoffice_lock_path(l.saves.project_path));
    EXPECT_TRUE(within(2s, [&] { return autosave.notice().open_elsewhere.empty(); }));
}

TEST(ProjectAutosave, SaysWhatAWriteLetGoOfAPersonsAdditions) {
    Lists l;
    // The person's file: a title typed twice, the second with a note of theirs.
    using project::ods::Cell;
    project::ods::Sheet setlist{"setlist", {}};
    setlist.append_row({Cell::text("Track"), Cell::text("Timecode"), Cell::text("Notes")});
    setlist.append_row({Cell::text("Intro"), Cell::text("00:00:01:00"), Cell::text("n-intro")});
    setlist.append_row({Cell::text("Intro"), Cell::text("00:00:09:00"), Cell::text("n-second")});
    project::ods::Workbook file;
    file.sheets = {setlist};
    ASSERT_TRUE(project::save_ods_workbook(file, l.saves.project_path).has_value());
    // Opened as the program opens it.
    const auto open = [&] {
        l.saves.workbook = std::make_shared<project::LiveWorkbook>(l.saves.project_path, 30.0);
        auto stored = l.saves.workbook->open();
        std::lock_guard lock(l.saves.setlist->lock);
        l.saves.setlist->manager = std::move(stored.setlist);
    };
    const auto add_track = [&](const char* title, double time) {
        std::lock_guard lock(l.saves.setlist->lock);
        l.saves.setlist->manager.add_track(title, time);
    };
    open();
    auto autosave = ProjectAutosave::start(l.saves, kQuick);
    EXPECT_TRUE(autosave.notice().dropped.empty());
    add_track("Closer", 3600.0);
    EXPECT_TRUE(within(2s, [&] {
        const auto& said = autosave.notice().dropped;
        return said.find("before-write") != std::string::npos && said.find("row 3 (\"Intro\")") != std::string::npos;
    })) << autosave.notice().dropped;
    EXPECT_TRUE(autosave.stop());
    // The next run's document starts without what an earlier one let go.
    open();
    auto next = ProjectAutosave::start(l.saves, kQuick);
    add_track("Encore", 4000.0);
    ASSERT_TRUE(within(2s, [&] { return next.writes() >= 1; }));
    EXPECT_TRUE(next.notice().dropped.empty());
}

// The budget over the orders a show's changes come in, writes of 300 ms: after a quiet spell, one
// during a write, and a stream that never stops.
TEST(ProjectAutosave, TheBudgetHoldsTheThreadsShareAndWritesAChangeWithinItsBound) {
    using clock = std::chrono::steady_clock;
    constexpr auto kWrite = 300ms;
    const clock::time_point t0 = clock::now();
    SaveBudget budget(0.2);
    // A change every 2 s: each is written at once.
    clock::time_point next{};
    for (int i = 0; i < 5; ++i) {
        const auto start = t0 + i * 2s;
        EXPECT_LE(next, start);
        next = budget.wrote(start + kWrite, kWrite);
        EXPECT_EQ(next, start + kWrite);
    }
    // One during that write is written right after it; the next after 4 writes' rest.
    const auto second = budget.wrote(next + kWrite, kWrite);
    EXPECT_NEAR(std::chrono::duration<double>(second - (next + kWrite)).count(), 4 * 0.3, 1e-6);
    // A stream: every write starts as soon as allowed. Its share stays 0.2 (and one write ahead),
    // and a change at any moment is on disk within 6 writes.
    const auto stream_start = second;
    clock::time_point allowed = second, started = second;
    std::chrono::nanoseconds cpu{};
    double worst = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto previous = started;
        started = allowed;
        allowed = budget.wrote(started + kWrite, kWrite);
        cpu += kWrite;
        // A change just after the previous write began waits for this one to end.
        worst = std::max(worst, std::chrono::duration<double>(started + kWrite - previous).count() / 0.3);
    }
    const double wall = std::chrono::duration<double>(started + kWrite - stream_start).count();
    EXPECT_LE(std::chrono::duration<double>(cpu).count() / wall, 0.2 + 0.3 / wall);
    EXPECT_GT(std::chrono::duration<double>(cpu).count() / wall, 0.19);
    EXPECT_LE(worst, 6.0 + 1e-6);
}

// A small project's stream of cues: its writes start a period apart rather than using the share,
// and a change is still on disk within that period and a write; one after a quiet spell at once.
TEST(ProjectAutosave, SmallWritesOfAStreamStartAPeriodApart) {
    using clock = std::chrono::steady_clock;
    constexpr auto kWrite = 10ms;
    SaveBudget budget(0.2, 250ms);
    const clock::time_point t0 = clock::now();
    clock::time_point started = t0, allowed{};
    for (int i = 0; i < 100; ++i) {
        allowed = budget.wrote(started + kWrite, kWrite);
        EXPECT_EQ(allowed - started, 250ms);
        started = allowed;
    }
    const double share = 100 * 0.010 / std::chrono::duration<double>(started - t0).count();
    EXPECT_NEAR(share, 0.04, 1e-6);
    const auto quiet = started + 2s;
    EXPECT_EQ(budget.wrote(quiet + kWrite, kWrite), quiet + 250ms);
    // A large write keeps to the share: the period adds nothing there.
    SaveBudget large(0.2, 250ms);
    const auto first = large.wrote(t0 + 300ms, 300ms);
    EXPECT_EQ(first, t0 + 300ms);
    EXPECT_NEAR(std::chrono::duration<double>(large.wrote(first + 300ms, 300ms) - (first + 300ms)).count(), 1.2, 1e-6);
}

}  // namespace
}  // namespace nv::app
