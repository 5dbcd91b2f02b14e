#include "project/document/live_workbook.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>

#include "project/ods_rewrite_memo.h"
#include "project/workbook_hold.h"
#include "testsupport/temp_dir.h"
#include "web/log_capture.h"

using namespace nv::project;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;
namespace fs = std::filesystem;

namespace {

// The running program's lists, read from the workbook as the start reads them.
struct Program {
    SharedCuelist cuelist;
    SharedSetlist setlist;
    std::shared_ptr<ProjectMeta> meta;
    fs::path path;
    LiveWorkbook workbook;

    explicit Program(fs::path file) : path(file), workbook(std::move(file), 30.0) {
        auto stored = workbook.open();
        EXPECT_TRUE(stored.unreadable.empty()) << stored.unreadable;
        cuelist.manager = std::move(stored.cuelist);
        setlist.manager = std::move(stored.setlist);
        meta = std::move(stored.meta);
    }
    SharedLists lists() { return {&cuelist, &setlist, meta.get(), 30.0}; }
    const CueEntry* cue(const std::string& track, std::uint32_t id) {
        const auto* list = cuelist.manager.cues_for_track(track);
        if (list)
            for (const auto& c : *list)
                if (c.id == id) return &c;
        return nullptr;
    }
    // The cues as the file holds them now.
    std::vector<CueEntry> workbook_file_cues() const { return read_project(path, 30.0).cuelist.cues.at("A"); }
    // The save's look when the program has nothing of its own to write.
    LiveSave merge() { return workbook.save(lists(), false); }
    // The program's write of its lists, as the save does it.
    void write() { ASSERT_TRUE(workbook.save(lists(), true).on_disk); }
};

ProjectSheets start_sheets() {
    ProjectSheets sheets;
    sheets.cues["A"] = {CueEntry{.label = "one", .time = 1, .beatgrid = 0, .id = 1, .beat_sync = false},
                        CueEntry{.label = "two", .time = 2, .beatgrid = 0, .id = 2, .beat_sync = false}};
    sheets.setlist.titles = {"Opener"};
    sheets.setlist.times = {10};
    sheets.project_name = "Show";
    return sheets;
}

// A person's save of the file: what they see, with `edit` applied, renamed over it as LibreOffice
// does (which knows nothing of this process's hold).
// `opened`, when given, is the file as they opened it.
void person_saves(const fs::path& path, const std::function<void(ProjectSheets&)>& edit,
                  const std::optional<std::string>& opened = std::nullopt) {
    const fs::path theirs = path.string() + ".person";
    if (opened)
        write_file(theirs, *opened);
    else
        fs::copy_file(path, theirs, fs::copy_options::overwrite_existing);
    auto workbook = read_ods_workbook(theirs).value();
    ProjectSheets sheets;
    sheets.cues = cuelist_from_workbook(workbook).cues;
    sheets.setlist = setlist_from_workbook(workbook, 30.0);
    sheets.project_name = project_name_from_workbook(workbook);
    sheets.meta_rows = other_meta_rows(workbook);
    // LibreOffice keeps every row of the meta sheet, the program's revision among them.
    if (const auto revision = revision_from_workbook(workbook); !revision.empty())
        sheets.meta_rows.emplace_back(std::string(kRevisionKey), revision);
    edit(sheets);
    ASSERT_TRUE(write_project_sheets(theirs, sheets).has_value());
    fs::rename(theirs, path);
}

std::vector<std::string> backups(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "backups", ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(WorkbookSync, PersonsSaveIsMergedIntoTheRunningLists) {
    TempDir dir;
    const auto path = dir / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, start_sheets()).has_value());
    Program program(path);
    // Nothing changed on disk: nothing to merge.
    auto outcome = program.merge();
    ASSERT_TRUE(outcome.held.empty());
    EXPECT_FALSE(outcome.taken.cues || outcome.taken.setlist || outcome.taken.meta);

    const auto published_before = program.cuelist.published.load();
    const std::uint32_t recorded = program.cuelist.manager.add_cue("A", 3, 0);
    person_saves(path, [](ProjectSheets& s) {
        s.cues["A"][0].label = "intro";
        s.cues["B"].push_back(CueEntry{.label = "typed", .time = 5, .beatgrid = 0, .id = 7, .beat_sync = false});
        s.setlist.add_track("Encore", 40);
        s.project_name = "Tour";
    });
    outcome = program.merge();
    ASSERT_TRUE(outcome.held.empty());
    EXPECT_TRUE(outcome.taken.cues && outcome.taken.setlist && outcome.taken.meta);
    EXPECT_FALSE(outcome.taken.scripts);
    ASSERT_NE(program.cue("A", 1), nullptr);
    EXPECT_EQ(program.cue("A", 1)->label, "intro");
    EXPECT_NE(program.cue("A", recorded), nullptr);
    ASSERT_NE(program.cue("B", 7), nullptr);
    EXPECT_EQ(program.setlist.manager.titles, (std::vector<std::string>{"Opener", "Encore"}));
    EXPECT_EQ(program.meta->project_name, "Tour");
    // Published as an edit is, and the list's own aids follow: the next cue gets an Id of its own.
    EXPECT_NE(program.cuelist.published.load(), published_before);
    EXPECT_EQ(program.cuelist.published.load()->at("B").size(), 1u);
    EXPECT_GT(program.cuelist.manager.add_cue("B", 6, 0), 7u);
    EXPECT_FALSE(program.setlist.manager.add_track("Encore", 1));  // the duplicate check knows it
    EXPECT_TRUE(backups(dir.path()).empty());                      // nothing of either side was let go

    // Once written, the program's own file is no change.
    program.cuelist.manager.add_cue("A", 4, 0);
    program.write();
    outcome = program.merge();
    ASSERT_TRUE(outcome.held.empty());
    EXPECT_FALSE(outcome.taken.cues || outcome.taken.setlist || outcome.taken.meta);

    // A save right after the program's write is theirs.
    person_saves(path, [](ProjectSheets& s) { s.cues["A"][0].label = "late"; });
    outcome = program.merge();
    ASSERT_TRUE(outcome.held.empty());
    EXPECT_TRUE(outcome.taken.cues);
    ASSERT_NE(program.cue("A", 1), nullptr);
    EXPECT_EQ(program.cue("A", 1)->label, "late");
}

TEST(WorkbookSync, OpenInLibreOfficeTheFileAsOpenedIsTheBase) {
    TempDir dir;
    const auto path = dir / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, start_sheets()).has_value());
    Program program(path);
    program.cuelist.manager.add_cue("A", 2.5, 0);
    program.write();
    // LibreOffice opens the file the program wrote: its lock file appears beside it.
    const std::string opened = read_file(path);
    write_file(dir / ".~lock.project.ods#", ",person,host,30.12.2026 01:00,file:///home/person/.config/libreoffice/4;");
    // The program records and writes twice while it is open.
    for (double time : {3.0, 4.0}) {
        program.cuelist.manager.add_cue("A", time, 0);
        program.write();
    }
    // The person's save holds what they opened, with their relabel: the recorded cues are no rows
    // they deleted.
    person_saves(
        path, [](ProjectSheets& s) { s.cues["A"][0].label = "intro"; }, opened);
    nv::web::test::LogCapture log;
    ASSERT_TRUE(program.merge().held.empty());
    EXPECT_EQ(program.cuelist.manager.cues.at("A").size(), 5u);
    EXPECT_EQ(program.cue("A", 1)->label, "intro");
    EXPECT_EQ(log.count_containing("Merging"), 0u);
    program.write();

    // Saved again from their document (what they saved before, relabelled once more), still open.
    person_saves(
        path,
        [](ProjectSheets& s) {
            s.cues["A"].resize(3);
            s.cues["A"][0].label = "intro";
            s.cues["A"][1].label = "break";
        },
        opened);
    program.cuelist.manager.add_cue("A", 5, 0);
    ASSERT_TRUE(program.merge().held.empty());
    EXPECT_EQ(program.cuelist.manager.cues.at("A").size(), 6u);
    EXPECT_EQ(program.cue("A", 2)->label, "break");
    EXPECT_EQ(log.count_containing("Merging"), 0u);
}

TEST(WorkbookSync, BothChangedOneCellIsLoggedAndTheLoserKept) {
    TempDir dir;
    const auto path = dir / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, start_sheets()).has_value());
    Program program(path);
    ASSERT_FALSE(program.cuelist.manager.set_cue_label("A", 2, "program's").has_value());
    person_saves(path, [](ProjectSheets& s) {
        s.cues["A"][1].label = "person's";
        s.cues["A"].erase(s.cues["A"].begin());  // deleted: the program did not change it, so it goes
    });
    nv::web::test::LogCapture log;
    ASSERT_TRUE(program.merge().held.empty());
    EXPECT_EQ(program.cue("A", 2)->label, "person's");
    EXPECT_EQ(program.cue("A", 1), nullptr);
    EXPECT_EQ(log.count_containing("Cue 2 of \"A\" changed in the file and by the program"), 1u);
    // The person's file as saved and the program's lists as they were, both in backups/.
    const auto kept = backups(dir.path());
    ASSERT_EQ(kept.size(), 2u);
    const auto program_copy =
        std::find_if(kept.begin(), kept.end(), [](auto& n) { return n.starts_with("project-program-"); });
    ASSERT_NE(program_copy, kept.end());
    const auto copy = cuelist_from_workbook(read_ods_workbook(dir / "backups" / *program_copy).value());
    EXPECT_EQ(copy.cues.at("A").at(1).label, "program's");
}

TEST(WorkbookSync, FileUnreadableMeanwhileIsHeldThenMergedOnceReadable) {
    TempDir dir;
    const auto path = dir / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, start_sheets()).has_value());
    Program program(path);
    program.cuelist.manager.add_cue("A", 3, 0);
    const std::string good = read_file(path);
    write_file(path, good.substr(0, good.size() / 2));  // a cut save
    const std::string cut = read_file(path);

    auto outcome = program.merge();
    ASSERT_FALSE(outcome.held.empty());
    EXPECT_FALSE(outcome.on_disk);
    EXPECT_TRUE(program.workbook.held());
    EXPECT_EQ(read_file(path), cut);            // never written over
    ASSERT_EQ(backups(dir.path()).size(), 1u);  // the program's lists are kept meanwhile
    EXPECT_EQ(
        cuelist_from_workbook(read_ods_workbook(dir / "backups" / backups(dir.path())[0]).value()).cues.at("A").size(),
        3u);
    EXPECT_EQ(program.cuelist.manager.cues.at("A").size(), 3u);  // the program works on

    // The person saves again, whole: the hold goes and their change is merged.
    write_file(path, good);
    person_saves(path, [](ProjectSheets& s) { s.cues["A"][0].label = "fixed"; });
    outcome = program.merge();
    ASSERT_TRUE(outcome.held.empty()) << outcome.held;
    EXPECT_FALSE(program.workbook.held());
    EXPECT_EQ(program.cue("A", 1)->label, "fixed");
    EXPECT_EQ(program.cuelist.manager.cues.at("A").size(), 3u);
}

TEST(WorkbookSync, RemovedFileIsSaidAndTouchedFileIsNoChange) {
    TempDir dir;
    const auto path = dir / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, start_sheets()).has_value());
    Program program(path);
    // Same bytes, new time: not read as a change.
    const std::string bytes = read_file(path);
    fs::remove(path);
    write_file(path, bytes);
    auto outcome = program.merge();
    ASSERT_TRUE(outcome.held.empty());
    EXPECT_FALSE(outcome.taken.cues || outcome.taken.setlist || outcome.taken.meta);

    nv::web::test::LogCapture log;
    fs::remove(path);
    outcome = program.merge();
    ASSERT_TRUE(outcome.held.empty());
    EXPECT_EQ(log.count_containing("was removed while the program ran"), 1u);
    EXPECT_EQ(program.cuelist.manager.cues.at("A").size(), 2u);
    EXPECT_TRUE(fs::exists(path));  // written anew
    EXPECT_FALSE(program.workbook.held());
}

// A merge deciding many rows says so in one line, naming the first of them: the log keeps only a
// few lines a place.
TEST(WorkbookSync, ManyDecisionsMakeOneLogLine) {
    TempDir dir;
    const auto path = dir / "project.ods";
    auto sheets = start_sheets();
    for (std::uint32_t id = 3; id <= 26; ++id)
        sheets.cues["A"].push_back(
            CueEntry{.label = "cue", .time = 1.0 * id, .beatgrid = 0, .id = id, .beat_sync = false});
    ASSERT_TRUE(write_project_sheets(path, sheets).has_value());
    Program program(path);
    for (std::uint32_t id = 1; id <= 26; ++id)
        ASSERT_FALSE(program.cuelist.manager.set_cue_label("A", id, "program's").has_value());
    person_saves(path, [](ProjectSheets& s) {
        for (auto& cue : s.cues["A"]) cue.label = "person's";
    });
    nv::web::test::LogCapture log;
    ASSERT_TRUE(program.merge().held.empty());
    EXPECT_EQ(log.count_containing("Merging"), 1u);
    EXPECT_EQ(log.count_containing("26 decision(s) let a change go"), 1u);
    EXPECT_EQ(log.count_containing("; and 6 more"), 1u);
    EXPECT_EQ(program.cue("A", 26)->label, "person's");
}

// The scripts sheet is merged with the lists: a script the program set while a person held an
// older copy stays, and a script the person gave a cue they typed follows that cue to the Id it
// takes when the program's cues hold its Id.
TEST(WorkbookSync, ScriptsAreMergedAndFollowTheirCue) {
    TempDir dir;
    const auto path = dir / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, start_sheets()).has_value());
    Program program(path);
    program.workbook.set_lists(program.lists());
    program.cuelist.manager.add_cue("A", 2.5, 0);
    program.write();
    const std::string opened = read_file(path);  // LibreOffice's copy

    ASSERT_TRUE(program.workbook
                    .update_scripts([](ScriptMap& scripts) {
                        scripts[1] = "print('ours')";
                        return true;
                    })
                    .has_value());
    const std::uint32_t recorded = program.cuelist.manager.add_cue("A", 4, 0);
    program.write();

    person_saves(
        path,
        [&](ProjectSheets& s) {
            s.cues["A"][0].label = "intro";
            s.cues["A"].push_back(CueEntry{.label = "typed", .time = 9, .beatgrid = 0, .id = recorded, .beat_sync = false});
            s.scripts = ScriptMap{{recorded, "print('theirs')"}};
        },
        opened);
    const auto merged = program.merge();
    ASSERT_TRUE(merged.held.empty());
    EXPECT_TRUE(merged.taken.scripts);
    EXPECT_EQ(program.cue("A", 1)->label, "intro");
    std::uint32_t typed = 0;
    for (const auto& cue : program.cuelist.manager.cues.at("A"))
        if (cue.label == "typed") typed = cue.id;
    ASSERT_NE(typed, 0u);
    EXPECT_NE(typed, recorded);
    const auto scripts = read_scripts_sheet(path).value();
    EXPECT_EQ(scripts.at(1), "print('ours')");
    EXPECT_EQ(scripts.at(typed), "print('theirs')");
    EXPECT_FALSE(scripts.contains(recorded));  // the program's recorded cue has none
}

// The start and the merge read our sheets through one reader: a first row that names none of our
// columns and reads as no row of ours (a header of other names, a title row) holds the file at start
// and in the merge alike, with the program's lists kept; a file of ours from before headers were
// read (its first row a cue) is read by position.
TEST(WorkbookSync, ASheetWhoseHeaderCannotBeReadIsHeldAtStartAndInTheMerge) {
    using nv::project::ods::Cell;
    const auto cue_row = [](const char* track, double time, double id) {
        return std::vector<Cell>{Cell::text(track), Cell::number(time), Cell::number(0), Cell::text("lab"),
                                 Cell::boolean(false), Cell::number(id)};
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Cell>> rows;
        bool held;
    };
    const Case cases[] = {
        {"names of other case",
         {{Cell::text("track"), Cell::text("time"), Cell::text("beatgrid"), Cell::text("label"), Cell::text("Mood"),
           Cell::text("beat"), Cell::text("id")},
          cue_row("Song", 1, 101)},
         true},
        {"a title row above the header", {{Cell::text("My show cues")}, cue_row("Song", 1, 101)}, true},
        {"a file of ours from before headers", {cue_row("Song", 1, 101), cue_row("Song", 2, 102)}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir / "project.ods";
        ods::Workbook workbook;
        ods::Sheet sheet{"cuelist", {}};
        for (const auto& row : c.rows) sheet.append_row(row);
        workbook.sheets.push_back(std::move(sheet));
        ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
        const auto stored = read_project(path, 30.0);
        EXPECT_EQ(!stored.unreadable.empty(), c.held) << c.what << ": " << stored.unreadable;
        if (!c.held) {
            EXPECT_EQ(stored.cuelist.cues.at("Song").at(1).id, 102u) << c.what;
        }
    }

    // Renamed in LibreOffice during the show: held, the program's labels kept, the file as it is.
    TempDir dir;
    const auto path = dir / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, start_sheets()).has_value());
    Program program(path);
    auto workbook = read_ods_workbook(path).value();
    for (auto& sheet : workbook.sheets)
        if (sheet.name == "cuelist")
            for (auto& run : sheet.rows.front().row.cells)
                if (run.cell.kind() == ods::CellKind::Text && run.cell.text_value() == "Label") run.cell = ods::Cell::text("Name");
    ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
    const std::string renamed = read_file(path);
    program.cuelist.manager.add_cue("A", 3, 0);
    const auto outcome = program.merge();
    EXPECT_NE(outcome.held.find("no \"Label\" column"), std::string::npos) << outcome.held;
    EXPECT_EQ(program.cue("A", 1)->label, "one");
    EXPECT_EQ(read_file(path), renamed);
}

// Rows a person adds in the live merge keep their Notes as they do at start: a row without Id and a
// copied row, both given new Ids, the copied one again by the merge when the program's cue took it.
TEST(WorkbookSync, RowsAddedInTheFileKeepTheirNotesThroughTheLiveMerge) {
    using ods::Cell;
    TempDir dir;
    const auto path = dir / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, start_sheets()).has_value());
    Program program(path);
    program.cuelist.manager.add_cue("A", 2.5, 0);
    program.write();
    const std::string revision = revision_from_workbook(read_ods_workbook(path).value());
    ASSERT_FALSE(revision.empty());
    program.cuelist.manager.add_cue("A", 6, 0);  // takes the Id the reader gives the person's first row

    ods::Sheet cues{"cuelist", {}};
    const auto row = [](double time, const char* label, Cell id, const char* note) {
        return std::vector<Cell>{Cell::text("A"), Cell::number(time), Cell::number(0), Cell::text(label),
                                 Cell::boolean(false), std::move(id), Cell::text(note)};
    };
    cues.append_row({Cell::text("Track"), Cell::text("Time"), Cell::text("Beatgrid"), Cell::text("Label"),
                     Cell::text("Beat"), Cell::text("Id"), Cell::text("Notes")});
    for (const auto& cue : program.workbook_file_cues())
        cues.append_row(row(cue.time, cue.label.c_str(), Cell::number(cue.id), ""));
    cues.append_row(row(7, "copied", Cell::number(1), "NOTE OF COPIED ROW"));
    cues.append_row(row(8, "keyless", Cell{}, "NOTE OF KEYLESS ROW"));
    ods::Sheet meta = meta_sheet("Show", {{std::string(kRevisionKey), revision}});
    ods::Workbook theirs;
    theirs.sheets = {cues, meta};
    const fs::path sibling = dir / "person.ods";
    ASSERT_TRUE(save_ods_workbook(theirs, sibling).has_value());
    fs::rename(sibling, path);

    ASSERT_TRUE(program.merge().on_disk);
    std::map<std::string, std::string> notes;  // label -> note
    const auto workbook = read_ods_workbook(path).value();
    for (const auto& run : workbook.find("cuelist")->rows) {
        const auto* label = run.row.cell_at(3);
        const auto* note = run.row.cell_at(6);
        if (label && note) notes[label->text_value()] = note->text_value();
    }
    EXPECT_EQ(notes["copied"], "NOTE OF COPIED ROW");
    EXPECT_EQ(notes["keyless"], "NOTE OF KEYLESS ROW");
    EXPECT_EQ(program.cuelist.manager.cues.at("A").size(), 6u);
}

// At start too: a copied cue row and one without Id keep their Notes at the program's first write.
TEST(WorkbookSync, RowsGivenIdsAtStartKeepTheirNotesAtTheFirstWrite) {
    using ods::Cell;
    TempDir dir;
    const auto path = dir / "project.ods";
    ods::Sheet cues{"cuelist", {}};
    cues.append_row({Cell::text("Track"), Cell::text("Time"), Cell::text("Beatgrid"), Cell::text("Label"),
                     Cell::text("Beat"), Cell::text("Id"), Cell::text("Notes")});
    cues.append_row({Cell::text("A"), Cell::number(1), Cell::number(0), Cell::text("one"), Cell::boolean(false),
                     Cell::number(1), Cell::text("n-one")});
    cues.append_row({Cell::text("A"), Cell::number(2), Cell::number(0), Cell::text("copy"), Cell::boolean(false),
                     Cell::number(1), Cell::text("n-copy")});
    cues.append_row({Cell::text("A"), Cell::number(3), Cell::number(0), Cell::text("untitled"), Cell::boolean(false),
                     Cell{}, Cell::text("n-untitled")});
    ods::Workbook workbook;
    workbook.sheets = {cues};
    ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
    Program program(path);
    program.workbook.set_lists(program.lists());
    EXPECT_TRUE(program.merge().on_disk);  // the save thread's first look
    program.cuelist.manager.add_cue("A", 0.5, 0);
    program.write();
    std::map<std::string, std::string> notes;
    const auto written = read_ods_workbook(path).value();
    for (const auto& run : written.find("cuelist")->rows) {
        const auto* label = run.row.cell_at(3);
        const auto* note = run.row.cell_at(6);
        if (label && note) notes[label->text_value()] = note->text_value();
    }
    EXPECT_EQ(notes["one"], "n-one");
    EXPECT_EQ(notes["copy"], "n-copy");
    EXPECT_EQ(notes["untitled"], "n-untitled");
}

// A copy LibreOffice stores after the program's exit is merged at the next start with what the
// program last wrote, kept beside the file at the exit (the last write as its own bytes).
TEST(WorkbookSync, ACopySavedAfterTheExitIsMergedAtTheNextStart) {
    TempDir dir;
    const auto path = dir / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, start_sheets()).has_value());
    std::string opened;
    std::uint32_t recorded = 0;
    {
        Program program(path);
        program.cuelist.manager.add_cue("A", 2.5, 0);
        program.write();
        opened = read_file(path);  // LibreOffice's copy
        write_file(dir / ".~lock.project.ods#", "lock");
        recorded = program.cuelist.manager.add_cue("A", 4, 0);
        program.write();
        program.workbook.keep_for_next_start();
    }
    EXPECT_TRUE(fs::exists(versions_folder(path) / "last"));
    person_saves(path, [](ProjectSheets& s) { s.cues["A"][0].label = "intro"; }, opened);
    fs::remove(dir / ".~lock.project.ods#");
    Program next(path);
    ASSERT_NE(next.cue("A", 1), nullptr);
    EXPECT_EQ(next.cue("A", 1)->label, "intro");
    EXPECT_NE(next.cue("A", recorded), nullptr) << "the cue recorded after LibreOffice's copy";
}

// A start on the file as the program last wrote it learns it from its read: the first write
// after it neither reads the file nor makes the rows it holds again, and writes what a read would.
TEST(WorkbookSync, AStartOnItsOwnFileWritesWithoutReadingIt) {
    TempDir dir;
    const fs::path path = dir.path() / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, start_sheets()).has_value());
    {
        Program first(path);
        first.cuelist.manager.add_cue("A", 3, 0);
        first.write();
    }
    nv::project::ods::forget_rewrites();  // a new process
    Program program(path);
    const auto before = nv::project::ods::rewrites_recalled();
    program.cuelist.manager.add_cue("A", 4, 0);
    program.write();
    EXPECT_EQ(nv::project::ods::rewrites_recalled().rewrites - before.rewrites, 1u);
    EXPECT_EQ(program.workbook_file_cues().size(), 4u);
    EXPECT_EQ(read_project(path, 30.0).setlist.titles, std::vector<std::string>{"Opener"});
}
