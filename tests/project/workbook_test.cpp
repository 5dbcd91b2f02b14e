#include "project/workbook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/log.h"
#include "project/project_transfer.h"
#include "project/setlist_import.h"
#include "project/text_util.h"
#include "project/workbook_hold.h"
#include "testsupport/temp_dir.h"
#include "web/log_capture.h"

using namespace nv::project;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> sheet_names(const fs::path& path) {
    std::vector<std::string> names;
    const auto workbook = read_ods_workbook(path);
    for (const auto& s : workbook.value().sheets) names.push_back(s.name);
    return names;
}

ods::Cell T(const char* text) { return ods::Cell::text(text); }
ods::Cell N(double v) { return ods::Cell::number(v); }

void save_sheet(const fs::path& path, const char* name, std::vector<std::vector<ods::Cell>> rows) {
    ods::Workbook workbook;
    if (fs::exists(path)) workbook = read_ods_workbook(path).value();
    ods::Sheet sheet{name, {}};
    for (auto& row : rows) sheet.append_row(std::move(row));
    workbook.sheets.push_back(std::move(sheet));
    ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
}

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(Workbook, WritersKeepOtherSheetsAndMoveTheirOwnLast) {
    TempDir dir;
    const auto path = dir / "project.ods";
    CuelistManager cues;
    cues.add_cue("Track A", 1.25, 2);
    ASSERT_TRUE(write_cuelist_sheet(cues.cues, path).has_value());
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"cuelist"}));
    ProjectMeta meta;
    meta.project_name = "Show";
    write_meta_sheet(meta, path);
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"cuelist", "meta"}));
    ASSERT_TRUE(write_cuelist_sheet(cues.cues, path).has_value());
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"meta", "cuelist"}));
    EXPECT_EQ(read_meta_sheet(path)->project_name, "Show");
    EXPECT_EQ(files_in(dir.path()), (std::vector<fs::path>{"project.ods"}));  // no temporary left over
}

TEST(Workbook, AllFourSheetsRoundTrip) {
    TempDir dir;
    const auto path = dir / "project.ods";
    CuelistManager cues;
    cues.add_cue("Intro", 12.5, 32);
    const auto id = cues.add_cue("Intro", 1.0 / 3, 0.125);
    cues.set_cue_label("Intro", id, "Drop <1> & \"more\"");
    cues.set_beat_sync("Intro", id, true);
    cues.add_cue("Ünïcode ✓", -1, 0);
    SetlistManager setlist;
    setlist.add_track("Intro", 90.52);
    setlist.add_track("Second", 3723.48);
    ProjectMeta meta;
    meta.project_name = "Main  show\t2";
    const ScriptMap scripts{{0, "print('a')"}, {GLOBAL_SCRIPT_ID, "function onBeat()\n  x = 1\nend"}};

    ASSERT_TRUE(write_setlist_sheet(setlist, path, 25).has_value());
    ASSERT_TRUE(write_cuelist_sheet(cues.cues, path).has_value());
    write_meta_sheet(meta, path);
    ASSERT_TRUE(write_scripts_sheet(path, scripts).has_value());

    const auto read = read_cuelist_sheet(path);
    EXPECT_EQ(read.cues, cues.cues);
    EXPECT_EQ(read.next_id, cues.next_id);
    const auto set = read_setlist_sheet(path, 25);
    EXPECT_EQ(set.titles, setlist.titles);
    ASSERT_EQ(set.times.size(), 2u);
    EXPECT_DOUBLE_EQ(set.times[0], 90.52);
    EXPECT_DOUBLE_EQ(set.times[1], 3723.48);
    EXPECT_TRUE(set.fuzzy);
    EXPECT_EQ(set.threshold, 0.8f);
    EXPECT_EQ(read_meta_sheet(path)->project_name, "Main  show\t2");
    EXPECT_EQ(read_scripts_sheet(path).value(), scripts);
}

TEST(Workbook, SetlistTimeIsStoredAsWholeFrames) {
    TempDir dir;
    const auto path = dir / "p.ods";
    SetlistManager setlist;
    setlist.add_track("A", 90.52);
    ASSERT_TRUE(write_setlist_sheet(setlist, path, 30).has_value());
    const auto workbook = read_ods_workbook(path);
    const auto& row = workbook.value().find("setlist")->rows[1].row;
    EXPECT_EQ(row.cell_at(1)->text_value(), "00:01:30:16");
    EXPECT_NEAR(read_setlist_sheet(path, 30).times[0], 90.5333333333, 1e-9);
}

TEST(Workbook, CuelistReaderRowRules) {
    TempDir dir;
    const auto path = dir / "p.ods";
    save_sheet(path, "cuelist",
               {{T("Track"), T("Time"), T("Beatgrid"), T("Label"), T("Beat"), T("Id")},
                {T("A"), T("4"), N(2), ods::Cell{}, ods::Cell::boolean(true), T("5")},
                {T(""), N(1)},
                {N(3), N(1)},
                {T("B"), N(1), N(0), T("neg"), N(1), N(-3)},
                {T("B"), N(2), N(0), T("frac"), ods::Cell::boolean(false), N(7.9)},
                {T("B"), N(0.5), N(0), T("huge"), ods::Cell::boolean(false), N(4294967296.0)},
                {T("C"), N(1), N(0), T("max"), ods::Cell::boolean(false), N(4294967295.0)}});
    const auto list = read_cuelist_sheet(path);
    EXPECT_EQ(list.tracks, (std::vector<std::string>{"A", "3", "B", "C"}));
    // Text in number columns reads as the default; an id as text gives a fresh id.
    EXPECT_EQ(list.cues.at("A"), (std::vector<CueEntry>{{"", 0, 2, 8, true}}));
    // A title stored as a number is the text the cell shows.
    EXPECT_EQ(list.cues.at("3"), (std::vector<CueEntry>{{"", 1, 0, 9, false}}));
    EXPECT_EQ(list.cues.at("B"),
              (std::vector<CueEntry>{{"huge", 0.5, 0, 10, false}, {"neg", 1, 0, 0, false}, {"frac", 2, 0, 7, false}}));
    EXPECT_EQ(list.cues.at("C")[0].id, 11u);  // the global script's id is never a cue's
    EXPECT_EQ(list.next_id, 12u);
}

TEST(Workbook, CuelistWithoutHeaderIsReadFromRowOne) {
    TempDir dir;
    const auto path = dir / "p.ods";
    save_sheet(path, "cuelist", {{T("A"), N(1), N(0), T("x"), ods::Cell::boolean(false), N(3)}});
    const auto list = read_cuelist_sheet(path);
    EXPECT_EQ(list.tracks, (std::vector<std::string>{"A"}));
    EXPECT_EQ(list.next_id, 4u);
}

TEST(Workbook, SetlistReaderRowRules) {
    TempDir dir;
    const auto path = dir / "p.ods";
    save_sheet(path, "setlist",
               {{T("Track"), T("Timecode")},
                {T("Empty")},
                {T("Short"), T("1:30")},
                {T("Number"), N(12)},
                {T("Dup"), T("00:00:10:00")},
                {T("Dup"), T("00:00:20:00")},
                {T("Dup"), T("00:00:30:00")},
                {T("Ok"), T("+00:01:00:12")}});
    nv::web::test::LogCapture log;
    testing::internal::CaptureStdout();
    const auto set = read_setlist_sheet(path, 25);
    // The dropped duplicates go to the log, one line for the sheet with their count.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.count_containing("already in setlist"), 1u);
    EXPECT_EQ(log.count_containing("(2 duplicate titles skipped in all)"), 1u);
    EXPECT_FALSE(set.skipped.gathering) << "the sheet's note is closed in the setlist handed back";
    EXPECT_EQ(set.titles, (std::vector<std::string>{"Empty", "Short", "Number", "Dup", "Ok"}));
    EXPECT_EQ(set.times, (std::vector<double>{0, 0, 0, 10, 60.48}));
}

TEST(Workbook, MetaAndScriptsReaderRules) {
    TempDir dir;
    const auto path = dir / "p.ods";
    save_sheet(path, "meta", {{T("project_name"), T("First")}, {T("other"), T("x")}, {T("project_name"), T("Second")}});
    ods::Cell two_paragraphs = T("line one");
    two_paragraphs.paragraphs.push_back("line two");
    save_sheet(path, "scripts",
               {{T("CueId"), T("Script")},
                {N(1), two_paragraphs},
                {N(4294967295.0), T("global")},
                {N(2), T("old")},
                {N(2), T("new")},
                {N(3), T("")},
                {N(4), N(5)},
                {T("x"), T("id as text")}});
    EXPECT_EQ(read_meta_sheet(path)->project_name, "Second");
    EXPECT_EQ(
        read_scripts_sheet(path).value(),
        (ScriptMap{{0, "id as text"}, {1, "line one\nline two"}, {2, "new"}, {4, "5"}, {GLOBAL_SCRIPT_ID, "global"}}));
    save_sheet(path, "x", {{T("project_name"), N(3)}});
    EXPECT_EQ(read_meta_sheet(dir / "missing.ods")->project_name, "");
    EXPECT_TRUE(read_scripts_sheet(dir / "missing.ods").value().empty());
}

TEST(Workbook, APersonsOwnMetaRowsStayThroughEveryWriterOfTheName) {
    TempDir dir;
    const auto path = dir / "p.ods";
    save_sheet(path, "meta",
               {{T("Key"), T("Value"), T("Notes")},
                {T("venue"), T("Hall 7"), T("load-in at 4")},
                {T("project_name"), T("Tour")},
                {T("date"), N(2024)}});
    auto meta = read_meta_sheet(path);
    EXPECT_EQ(meta->other_rows, (MetaRows{{"venue", "Hall 7"}, {"date", "2024"}}));
    meta->project_name = "Tour, second leg";
    write_meta_sheet(*meta, path);
    ProjectSheets sheets;
    sheets.project_name = "Tour, third leg";
    sheets.meta_rows = read_project(path, 30.0).meta->other_rows;
    ASSERT_TRUE(write_project_sheets(path, sheets).has_value());

    const auto workbook = read_ods_workbook(path).value();
    std::vector<std::vector<std::string>> rows;
    for (const auto& run : workbook.find("meta")->rows) {
        auto& row = rows.emplace_back();
        for (std::uint64_t c = 0; c < 3; ++c) {
            const auto* cell = run.row.cell_at(c);
            row.push_back(cell ? cell->text_value() : "");
        }
    }
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"Key", "Value", "Notes"},
                                                           {"project_name", "Tour, third leg", ""},
                                                           {"venue", "Hall 7", "load-in at 4"},
                                                           {"date", "2024", ""}}));
}

TEST(Workbook, UnreadableFileIsLeftAloneOrBackedUpBeforeAFreshWorkbook) {
    TempDir dir;
    const auto path = dir / "project.ods";
    const std::string garbage = "PK\x03\x04 definitely not a workbook";
    write_file(path, garbage);

    CuelistManager cues;
    cues.add_cue("A", 1, 0);
    EXPECT_FALSE(write_cuelist_sheet(cues.cues, path).has_value());
    EXPECT_FALSE(write_scripts_sheet(path, {{1, "x"}}).has_value());
    EXPECT_FALSE(read_scripts_sheet(path).has_value());
    EXPECT_EQ(read_file(path), garbage);
    EXPECT_TRUE(read_cuelist_sheet(path).tracks.empty());

    nv::log::ScopedCapture capture;
    SetlistManager setlist;
    setlist.add_track("S", 1);
    ASSERT_TRUE(write_setlist_sheet(setlist, path, 25).has_value());
    EXPECT_TRUE(capture.contains(nv::log::Level::Warn, "is not a readable ODS ("));
    EXPECT_TRUE(capture.contains(nv::log::Level::Warn, "; starting a fresh workbook"));
    EXPECT_EQ(read_setlist_sheet(path, 25).titles, setlist.titles);

    const auto backups = files_in(dir / "backups");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(backups[0].string().starts_with("project-unreadable-"));
    EXPECT_EQ(backups[0].extension(), ".ods");
    EXPECT_EQ(read_file(dir / "backups" / backups[0]), garbage);

    // The meta writer does the same, without overwriting the earlier backup.
    write_file(path, garbage + "2");
    write_meta_sheet(ProjectMeta{}, path);
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"meta"}));
    EXPECT_EQ(files_in(dir / "backups").size(), 2u);
}

// An export over a file that is no workbook replaces it, as the person chose in the save dialog;
// only a damaged workbook is kept in backups/ before the fresh one takes its place.
TEST(Workbook, OnlyADamagedWorkbookIsKeptBeforeItIsReplaced) {
    struct Case {
        const char* name;
        std::string content;
        bool kept;
    };
    const Case cases[] = {
        {"notes.txt", "my notes\nline two\n", false},
        {"empty.txt", "", false},
        {"notes.ODS", "not a zip at all", true},                                   // named as a workbook
        {"show.txt", std::string("PK\x03\x04\x14\0\0\0", 8) + "truncated", true},  // a workbook by content
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir / c.name;
        write_file(path, c.content);
        SetlistManager setlist;
        setlist.add_track("Opener", 12);
        ASSERT_TRUE(write_setlist_sheet(setlist, path, 25).has_value()) << c.name;
        EXPECT_EQ(read_setlist_sheet(path, 25).titles, setlist.titles) << c.name;
        if (!c.kept) {
            EXPECT_FALSE(fs::exists(dir / "backups")) << c.name;
            continue;
        }
        const auto kept = files_in(dir / "backups");
        ASSERT_EQ(kept.size(), 1u) << c.name;
        EXPECT_EQ(read_file(dir / "backups" / kept[0]), c.content) << c.name;
    }
    // The meta writer of Export Project follows the same rule.
    TempDir dir;
    write_file(dir / "notes.txt", "my notes");
    write_meta_sheet(ProjectMeta{}, dir / "notes.txt");
    EXPECT_EQ(sheet_names(dir / "notes.txt"), (std::vector<std::string>{"meta"}));
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

TEST(Workbook, WriteFailuresAreReported) {
    TempDir dir;
    const auto path = dir / "no-such-folder" / "project.ods";
    CuelistManager cues;
    EXPECT_EQ(write_cuelist_sheet(cues.cues, path).error().kind, IoError::Kind::NotFound);
    EXPECT_FALSE(write_setlist_sheet(SetlistManager{}, path, 25).has_value());
    nv::log::ScopedCapture capture;
    write_meta_sheet(ProjectMeta{}, path);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to save metadata to "));
    // A folder where the workbook should be is not replaced.
    fs::create_directory(dir / "folder.ods");
    EXPECT_FALSE(write_cuelist_sheet(cues.cues, dir / "folder.ods").has_value());
    EXPECT_FALSE(write_setlist_sheet(SetlistManager{}, dir / "folder.ods", 25).has_value());
    write_meta_sheet(ProjectMeta{}, dir / "folder.ods");
    EXPECT_TRUE(fs::is_directory(dir / "folder.ods"));
    // Nor is a FIFO, and reading one does not hang.
    ASSERT_EQ(::mkfifo((dir / "pipe.ods").c_str(), 0600), 0);
    EXPECT_TRUE(read_cuelist_sheet(dir / "pipe.ods").tracks.empty());
    EXPECT_FALSE(write_setlist_sheet(SetlistManager{}, dir / "pipe.ods", 25).has_value());
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.ods"));
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

// A read-only workbook is left alone by every writer, even when it is unreadable; a linked one
// is written through, and an unreadable linked one is set aside with the link kept.
TEST(Workbook, ReadOnlyWorkbooksAreLeftAloneAndLinkedOnesWrittenThrough) {
    TempDir dir;
    const auto path = dir / "project.ods";
    CuelistManager cues;
    cues.add_cue("A", 1, 0);
    save_sheet(path, "cuelist", {{T("Track")}});
    const std::string before = read_file(path);
    ::chmod(path.c_str(), 0444);
    nv::log::ScopedCapture capture;
    EXPECT_FALSE(write_cuelist_sheet(cues.cues, path).has_value());
    EXPECT_FALSE(write_setlist_sheet(SetlistManager{}, path, 25).has_value());
    EXPECT_FALSE(write_scripts_sheet(path, {{1, "x"}}).has_value());
    write_meta_sheet(ProjectMeta{}, path);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to save metadata to "));
    EXPECT_EQ(read_file(path), before);

    const std::string garbage = "not a workbook";
    fs::remove(path);
    write_file(path, garbage);
    ::chmod(path.c_str(), 0444);
    EXPECT_FALSE(write_setlist_sheet(SetlistManager{}, path, 25).has_value());
    write_meta_sheet(ProjectMeta{}, path);
    EXPECT_EQ(read_file(path), garbage);
    EXPECT_FALSE(fs::exists(dir / "backups"));

    fs::remove(path);
    fs::create_directory(dir / "shows");
    fs::create_symlink("shows/live.ods", path);
    ASSERT_TRUE(write_cuelist_sheet(cues.cues, path).has_value());
    write_meta_sheet(ProjectMeta{}, path);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(sheet_names(dir / "shows" / "live.ods"), (std::vector<std::string>{"cuelist", "meta"}));

    write_file(dir / "shows" / "live.ods", garbage);
    ASSERT_TRUE(write_setlist_sheet(SetlistManager{}, path, 25).has_value());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(sheet_names(dir / "shows" / "live.ods"), (std::vector<std::string>{"setlist"}));
    const auto backups = files_in(dir / "backups");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(read_file(dir / "backups" / backups[0]), garbage);
}

TEST(Workbook, ConcurrentWritersDoNotLoseSheets) {
    TempDir dir;
    const auto path = dir / "project.ods";
    CuelistManager cues;
    cues.add_cue("A", 1, 0);
    std::vector<std::thread> threads;
    for (int round = 0; round < 5; ++round) {
        threads.emplace_back([&] { ASSERT_TRUE(write_cuelist_sheet(cues.cues, path).has_value()); });
        threads.emplace_back([&] { ASSERT_TRUE(write_setlist_sheet(SetlistManager{}, path, 25).has_value()); });
        threads.emplace_back([&] { write_meta_sheet(ProjectMeta{}, path); });
        threads.emplace_back([&] { ASSERT_TRUE(write_scripts_sheet(path, {{0, "x"}}).has_value()); });
    }
    for (auto& t : threads) t.join();
    auto names = sheet_names(path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cuelist", "meta", "scripts", "setlist"}));
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

TEST(Workbook, RepeatedRowsExpandOnlyUpToTheReadLimits) {
    TempDir dir;
    const auto path = dir / "p.ods";
    nv::log::ScopedCapture logs;
    // A tiny file can claim a million copies of a row: reading stops at the row limit, and sooner
    // when the copies' text would pass the content limit.
    for (const auto& [title, low, high] :
         {std::tuple{std::string("Song"), kMaxDataRows, kMaxDataRows},
          std::tuple{std::string(kMaxImportFieldBytes, 'x'), std::uint64_t{2000}, std::uint64_t{2048}}}) {
        ods::Workbook workbook;
        ods::Sheet sheet{"cuelist", {}};
        sheet.append_row({ods::Cell::text(title), N(1), N(0), T("cue"), ods::Cell::boolean(false), N(5)});
        sheet.rows.back().repeat = 1'000'000;
        workbook.sheets.push_back(std::move(sheet));
        ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
        const auto cues = read_cuelist_sheet(path).cues.at(title).size();
        EXPECT_GE(cues, low);
        EXPECT_LE(cues, high);
    }
    EXPECT_TRUE(logs.contains(nv::log::Level::Warn, "holds more rows than can be read"));
}

// Rows of their own past the limit are not even kept by the reader; the sheet still says it was cut.
TEST(Workbook, DistinctRowsPastTheLimitMarkTheSheetReadCutShort) {
    TempDir dir;
    const auto path = dir / "p.ods";
    nv::log::ScopedCapture logs;
    for (const std::uint64_t data_rows : {kMaxDataRows, kMaxDataRows + 1}) {
        ods::Workbook workbook;
        ods::Sheet sheet{"setlist", {}};
        sheet.append_row({T("Track"), T("Timecode")});
        // Empty rows between do not count.
        sheet.append_row({});
        sheet.rows.back().repeat = 5000;
        for (std::uint64_t i = 0; i < data_rows; ++i) sheet.append_row({T(("Song " + std::to_string(i)).c_str())});
        workbook.sheets.push_back(std::move(sheet));
        ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
        EXPECT_EQ(read_setlist_sheet(path, 30.0).cut_on_reading, data_rows > kMaxDataRows) << data_rows;
        // The program's start holds such a file rather than read a part of it.
        const auto stored = read_project(path, 30.0);
        if (data_rows > kMaxDataRows) {
            EXPECT_EQ(stored.unreadable, "the \"setlist\" sheet holds more than the 100000 rows a project holds");
            EXPECT_TRUE(stored.setlist.titles.empty());
        } else {
            EXPECT_EQ(stored.unreadable, "");
            EXPECT_EQ(stored.setlist.titles.size(), kMaxDataRows);
        }
    }
}

// A sheet within the row limit whose rows could not be written back within the byte budget is
// held too; an import of it is refused whole.
TEST(Workbook, SheetsPastTheByteBudgetAreHeldAndRefusedWhole) {
    TempDir dir;
    const auto path = dir / "p.ods";
    const std::string label(kMaxImportFieldBytes, '&');
    std::map<std::string, std::vector<CueEntry>> cues;
    for (std::uint32_t id = 0; id < 300; ++id) cues["Song"].push_back(CueEntry{label, 1.0 * id, 0.0, id, false});
    ASSERT_TRUE(write_sheets(path, {cuelist_sheet(cues)}, "test").has_value());
    nv::log::ScopedCapture logs;
    const auto stored = read_project(path, 30.0);
    const std::string refusal =
        "the \"cuelist\" sheet could not be written back: the cue list would be written in more than 80 MiB, the "
        "most a project can hold";
    EXPECT_EQ(stored.unreadable, refusal);
    EXPECT_TRUE(stored.cuelist.cues.empty());
    CuelistManager list;
    list.add_cue("Kept", 1, 0);
    const auto imported = import_cue_list(list, path);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error(), refusal);
    EXPECT_EQ(list.tracks, std::vector<std::string>{"Kept"});
}

TEST(Workbook, ImportsPastTheRowLimitAreRefusedAndChangeNothing) {
    TempDir dir;
    std::string cues = "title,time,beat,label,sync,id\n";
    std::string titles = "title,seconds\n";
    for (std::uint64_t i = 0; i <= kMaxDataRows; ++i) {
        cues += fmt::format("Song {},1,0,cue,false,{}\n", i, i);
        titles += fmt::format("Song {},{}\n", i, i);
    }
    write_file(dir / "cues.csv", cues);
    write_file(dir / "titles.csv", titles);
    // A workbook whose sheets each repeat one row past the limit.
    ods::Workbook big;
    for (const char* name : {"cuelist", "setlist", "scripts"}) {
        ods::Sheet sheet{name, {}};
        sheet.append_row({T("Song"), N(1), N(0), T("cue"), ods::Cell::boolean(false), N(5)});
        sheet.rows.back().repeat = kMaxDataRows + 1;
        big.sheets.push_back(std::move(sheet));
    }
    ASSERT_TRUE(save_ods_workbook(big, dir / "big.ods").has_value());

    CuelistManager list;
    list.add_cue("Kept", 1, 0);
    for (const char* file : {"cues.csv", "big.ods"}) {
        const auto imported = import_cue_list(list, dir / file);
        ASSERT_FALSE(imported.has_value()) << file;
        EXPECT_NE(imported.error().find(std::to_string(kMaxDataRows)), std::string::npos) << imported.error();
        EXPECT_EQ(list.tracks, std::vector<std::string>{"Kept"});
    }
    SetlistManager setlist;
    setlist.add_track("Kept", 0);
    for (const char* file : {"titles.csv", "big.ods"}) {
        testing::internal::CaptureStdout();  // each repeat of a title is refused with a line
        const auto imported = import_setlist(setlist, dir / file, 30.0);
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(imported.has_value()) << file;
        EXPECT_NE(imported.error().message.find(std::to_string(kMaxDataRows)), std::string::npos);
        EXPECT_EQ(setlist.titles, std::vector<std::string>{"Kept"});
    }

    // Importing the workbook as a project writes nothing: the project file stays missing.
    ProjectFiles files;
    files.project_file = dir / "project.ods";
    files.cuelist = std::make_shared<SharedCuelist>();
    files.setlist = std::make_shared<SharedSetlist>();
    files.meta = std::make_shared<ProjectMeta>();
    nv::log::ScopedCapture logs;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(import_project_from(files, dir / "big.ods").imported);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(files.project_file));
    EXPECT_TRUE(logs.contains(nv::log::Level::Error, "holds more than the 100000 rows"));
}

TEST(Workbook, OneReadGivesTheStoredProjectAndHoldsSheetsReadCutShort) {
    TempDir dir;
    const auto path = dir / "project.ods";
    SetlistManager setlist;
    setlist.add_track("Opener", 2.0);
    std::map<std::string, std::vector<CueEntry>> cues;
    cues["Opener"].push_back(CueEntry{"drop", 1.0, 0.0, 3, false});
    ASSERT_TRUE(write_sheets(path, {setlist_sheet(setlist, 30.0), cuelist_sheet(cues), meta_sheet("Show")}, "test")
                    .has_value());
    auto project = read_project(path, 30.0);
    EXPECT_EQ(project.meta->project_name, "Show");
    EXPECT_EQ(project.setlist.titles, setlist.titles);
    EXPECT_EQ(project.cuelist.cues, cues);
    EXPECT_FALSE(project.setlist.cut_on_reading);
    EXPECT_FALSE(project.cuelist.cut_on_reading);

    auto workbook = read_ods_workbook(path).value();
    for (auto& sheet : workbook.sheets) sheet.rows.back().repeat = kMaxDataRows + 1;
    ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
    testing::internal::CaptureStdout();
    project = read_project(path, 30.0);
    testing::internal::GetCapturedStdout();
    // Held, not read in part: nothing of it reaches the session that could be saved over it.
    EXPECT_EQ(project.unreadable, "the \"cuelist\" sheet holds more than the 100000 rows a project holds");
    EXPECT_TRUE(project.cuelist.cues.empty());
    EXPECT_TRUE(project.setlist.titles.empty());
    EXPECT_EQ(project.meta->project_name, "");
    const auto missing = read_project(dir / "missing.ods", 30.0);
    EXPECT_EQ(missing.meta->project_name, "");
    EXPECT_TRUE(missing.unreadable.empty());

    const auto damaged = dir / "damaged.ods";
    write_file(damaged, std::string("PK\x03\x04 not a whole archive"));
    EXPECT_FALSE(read_project(damaged, 30.0).unreadable.empty());
}

// Edits of single scripts from several threads: each reads and writes under one hold of the
// lock, so none is lost; an edit that changes nothing leaves the file untouched.
TEST(Workbook, ScriptsSheetUpdatesKeepEveryConcurrentEdit) {
    TempDir dir;
    const auto path = dir / "project.ods";
    save_sheet(path, "meta", {{T("Key"), T("Value")}, {T("project_name"), T("Show")}});
    std::vector<std::thread> threads;
    for (std::uint32_t id = 1; id <= 8; ++id)
        threads.emplace_back([&, id] {
            ASSERT_TRUE(update_scripts_sheet(path, [&](ScriptMap& scripts) {
                            scripts[id] = "print(" + std::to_string(id) + ")";
                            return true;
                        }).has_value());
        });
    for (auto& t : threads) t.join();
    const auto scripts = read_scripts_sheet(path).value();
    EXPECT_EQ(scripts.size(), 8u);
    EXPECT_EQ(scripts.at(5), "print(5)");
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"meta", "scripts"}));

    const auto before = fs::last_write_time(path);
    bool seen = false;
    ASSERT_TRUE(update_scripts_sheet(path, [&](ScriptMap& s) {
                    seen = s.count(3) > 0;
                    return s.erase(99) > 0;
                }).has_value());
    EXPECT_TRUE(seen);
    EXPECT_EQ(fs::last_write_time(path), before);

    // A missing file starts a new workbook; an unreadable one is an error and stays as it was.
    const auto fresh = dir / "new.ods";
    ASSERT_TRUE(update_scripts_sheet(fresh, [](ScriptMap& s) { return s.emplace(7, "x").second; }).has_value());
    EXPECT_EQ(read_scripts_sheet(fresh).value(), (ScriptMap{{7, "x"}}));
    const auto broken = dir / "broken.ods";
    write_file(broken, "not a workbook");
    EXPECT_FALSE(update_scripts_sheet(broken, [](ScriptMap& s) { return s.emplace(7, "x").second; }).has_value());
    EXPECT_EQ(read_file(broken), "not a workbook");
}

TEST(Workbook, ScriptsSheetReadCutShortIsNotWrittenBack) {
    TempDir dir;
    const auto path = dir / "project.ods";
    ods::Workbook workbook;
    ods::Sheet sheet{"scripts", {}};
    sheet.append_row({N(1), T("x")});
    sheet.rows.back().repeat = 1'000'000;
    workbook.sheets.push_back(std::move(sheet));
    ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
    nv::log::ScopedCapture logs;
    bool called = false;
    EXPECT_FALSE(update_scripts_sheet(path, [&](ScriptMap&) { return called = true; }).has_value());
    EXPECT_FALSE(called);
}

// A cue script is a person's own code, longer than a title may be: it saves and reads back whole;
// one past the script limit is refused when saved, and the file on disk stays as it was.
TEST(Workbook, LongScriptsRoundTripAndTitlesKeepTheFieldLimit) {
    TempDir dir;
    const auto path = dir / "project.ods";
    const std::string long_script = "print(\"" + std::string(200 << 10, 'x') + "\")\n";
    ASSERT_TRUE(write_scripts_sheet(path, {{7, long_script}}).has_value());
    EXPECT_EQ(read_scripts_sheet(path).value(), (ScriptMap{{7, long_script}}));
    const std::string before = nv::test::read_file(path);
    EXPECT_FALSE(write_scripts_sheet(path, {{7, std::string(ods::kMaxScriptCellBytes + 1, 'y')}}).has_value());
    EXPECT_EQ(nv::test::read_file(path), before);

    // A title that long is no title: the cue list's own limit holds.
    std::map<std::string, std::vector<CueEntry>> cues{{std::string(200 << 10, 't'), {CueEntry{}}}};
    EXPECT_FALSE(write_cuelist_sheet(cues, path).has_value());
    EXPECT_EQ(nv::test::read_file(path), before);
}

// LibreOffice stores what a person typed as the kind it looks like, with the text it shows in the
// cell's paragraph: every text field reads that text, and a save writes it back as that text.
TEST(Workbook, TextFieldsStoredAsOtherKindsReadAsShown) {
    const auto typed = [](const char* type, std::vector<std::pair<std::string, std::string>> values,
                          const char* shown) {
        ods::Cell cell;
        cell.value_type = type;
        cell.values = std::move(values);
        cell.paragraphs.push_back(shown);
        return cell;
    };
    const std::vector<ods::Cell> labels = {
        typed("float", {{"value", "1999"}}, "1999"),
        typed("time", {{"time-value", "PT04H44M00S"}}, "04:44:00"),
        typed("float", {{"value", "1500"}}, "1.50E+03"),
        typed("boolean", {{"boolean-value", "true"}}, "TRUE"),
        typed("percentage", {{"value", "0.5"}}, "50%"),
        typed("currency", {{"value", "12.5"}, {"currency", "USD"}}, "$12.50"),
        typed("date", {{"date-value", "2023-05-01"}}, "2023-05-01"),
        typed("float", {{"value", "7"}}, "007"),
    };
    TempDir dir;
    const auto path = dir / "project.ods";
    std::vector<std::vector<ods::Cell>> rows = {{T("Track"), T("Time"), T("Beatgrid"), T("Label"), T("Beat"), T("Id")}};
    for (std::size_t i = 0; i < labels.size(); ++i)
        rows.push_back({T("Song"), N(static_cast<double>(i)), N(0), labels[i], ods::Cell::boolean(false),
                        N(static_cast<double>(i + 1))});
    save_sheet(path, "cuelist", rows);
    save_sheet(path, "setlist", {{T("Track"), T("Timecode")}, {T("Song"), typed("time", {}, "00:00:10:00")}});
    save_sheet(path, "meta",
               {{T("Key"), T("Value")}, {T("project_name"), typed("float", {{"value", "2024"}}, "2024")}});
    save_sheet(path, "scripts", {{T("CueId"), T("Script")}, {N(1), typed("float", {{"value", "42"}}, "42")}});

    const std::vector<std::string> shown = {"1999", "04:44:00", "1.50E+03",   "TRUE",
                                            "50%",  "$12.50",   "2023-05-01", "007"};
    auto project = read_project(path, 25);
    ASSERT_TRUE(project.unreadable.empty()) << project.unreadable;
    std::vector<std::string> read_labels;
    for (const auto& cue : project.cuelist.cues.at("Song")) read_labels.push_back(cue.label);
    EXPECT_EQ(read_labels, shown);
    EXPECT_EQ(project.meta->project_name, "2024");
    EXPECT_EQ(project.setlist.times, (std::vector<double>{10}));
    EXPECT_EQ(read_scripts_sheet(path).value(), (ScriptMap{{1, "42"}}));

    // Written back, each is the text it showed.
    ASSERT_TRUE(write_project_sheets(path, {project.cuelist.cues, project.setlist, 25, project.meta->project_name, {}})
                    .has_value());
    const auto workbook = read_ods_workbook(path).value();
    const auto* cuelist = workbook.find("cuelist");
    ASSERT_NE(cuelist, nullptr);
    ASSERT_EQ(cuelist->rows.size(), shown.size() + 1);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto* label = cuelist->rows[i + 1].row.cell_at(3);
        EXPECT_EQ(label->value_type, "string") << shown[i];
        EXPECT_EQ(label->paragraphs, std::vector<std::string>{shown[i]});
    }
    const auto* name = workbook.find("meta")->rows[1].row.cell_at(1);
    EXPECT_EQ(name->value_type, "string");
    EXPECT_EQ(name->text_value(), "2024");
}

// Two sheets that LibreOffice would tell apart only by a rename: neither reader nor writer can
// know which is ours, so both refuse, and the file is kept as it is.
TEST(Workbook, TwoSheetsOfOneOfOurNamesAreRefusedAndKept) {
    const struct {
        const char* first;
        const char* second;
        const char* cause;
    } cases[] = {
        {"setlist", "setlist", "two sheets named \"setlist\""},
        {"setlist", "Setlist", "two sheets named \"setlist\""},
        {"CUELIST", "cuelist", "two sheets named \"cuelist\""},
        {"meta", "Meta", "two sheets named \"meta\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        TempDir dir;
        const auto path = dir / "project.ods";
        save_sheet(path, c.first, {{T("Track"), T("Timecode")}, {T("One"), T("00:00:01:00")}});
        save_sheet(path, "notes", {{T("between")}});
        save_sheet(path, c.second, {{T("Track"), T("Timecode")}, {T("Two"), T("00:00:02:00")}});
        const std::string before = read_file(path);

        EXPECT_EQ(read_project(path, 25).unreadable, c.cause);
        static constexpr std::string_view kOnly[] = {"setlist", "cuelist", "meta", "scripts"};
        EXPECT_EQ(load_ods_workbook(path, kOnly).error().message, c.cause);

        nv::log::ScopedCapture logs;
        SetlistManager setlist;
        setlist.add_track("Ours", 3);
        const ProjectSheets sheets{{{"Ours", {CueEntry{}}}}, setlist, 25, "Show", ScriptMap{}};
        const auto written = write_project_sheets(path, sheets);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().message, c.cause);
        // A writer that would replace an unreadable file refuses this one too.
        const auto replaced = write_sheets(
            path, {setlist_sheet(setlist, 25), cuelist_sheet(sheets.cues), meta_sheet("Show")}, kSetlistLogTarget);
        ASSERT_FALSE(replaced.has_value());
        EXPECT_EQ(replaced.error().message, c.cause);

        // Held at start with that cause, as any unreadable project is.
        hold_workbook(path, c.cause);
        EXPECT_EQ(write_project_sheets(path, sheets).error().message, held_workbook_text(path, c.cause));
        release_workbook(path);
        EXPECT_EQ(read_file(path), before);
        EXPECT_FALSE(fs::exists(dir / "backups"));
    }

    // The "scripts" sheet, read whole by the script engine, and its update.
    TempDir dir;
    const auto path = dir / "project.ods";
    save_sheet(path, "scripts", {{T("CueId"), T("Script")}, {N(1), T("a")}});
    save_sheet(path, "Scripts", {{T("CueId"), T("Script")}, {N(1), T("b")}});
    const std::string before = read_file(path);
    EXPECT_EQ(load_ods_workbook(path).error().message, "two sheets named \"scripts\"");
    EXPECT_EQ(read_scripts_sheet(path).error().message, "two sheets named \"scripts\"");
    EXPECT_FALSE(update_scripts_sheet(path, [](ScriptMap& s) { return s.emplace(2, "x").second; }).has_value());
    EXPECT_FALSE(write_scripts_sheet(path, {{2, "x"}}).has_value());
    EXPECT_EQ(read_file(path), before);
}

// LibreOffice takes "Setlist" for "setlist" (and would rename ours beside it): a person's
// "Setlist" is the setlist, read and saved back under the one name the file gives it.
TEST(Workbook, OurSheetsAreMatchedWithoutRegardToCase) {
    TempDir dir;
    const auto path = dir / "project.ods";
    save_sheet(path, "Setlist", {{T("Track"), T("Timecode")}, {T("Opener"), T("00:00:02:00")}});
    save_sheet(path, "CueList",
               {{T("Track"), T("Time"), T("Beatgrid"), T("Label"), T("Beat"), T("Id")},
                {T("Opener"), N(1), N(0), T("drop"), ods::Cell::boolean(false), N(4)}});
    save_sheet(path, "META", {{T("Key"), T("Value")}, {T("project_name"), T("Show")}});
    auto project = read_project(path, 25);
    ASSERT_TRUE(project.unreadable.empty()) << project.unreadable;
    EXPECT_EQ(project.setlist.titles, (std::vector<std::string>{"Opener"}));
    EXPECT_EQ(project.cuelist.cues.at("Opener")[0].label, "drop");
    EXPECT_EQ(project.meta->project_name, "Show");

    project.setlist.add_track("Closer", 4);
    ASSERT_TRUE(write_project_sheets(path, {project.cuelist.cues, project.setlist, 25, "Show 2", ScriptMap{{1, "x"}}})
                    .has_value());
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"CueList", "Setlist", "META", "scripts"}));
    project = read_project(path, 25);
    EXPECT_EQ(project.setlist.titles, (std::vector<std::string>{"Opener", "Closer"}));
    EXPECT_EQ(project.meta->project_name, "Show 2");
}
