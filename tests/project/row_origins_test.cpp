// A row whose key the program assigns or changes keeps what a person added to it (copied cue
// rows, cue rows without Id, setlist titles renamed in the window); a row the program drops is
// named in the log and the file is first kept in backups/.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "project/ods.h"
#include "project/workbook.h"
#include "project/workbook_notes.h"
#include "testsupport/temp_dir.h"
#include "web/log_capture.h"

namespace {

using namespace nv::project;
using nv::test::read_file;
using nv::test::TempDir;
namespace fs = std::filesystem;

ods::Cell T(const std::string& text) { return ods::Cell::text(text); }
ods::Cell N(double v) { return ods::Cell::number(v); }

void save(const fs::path& path, std::vector<ods::Sheet> sheets) {
    ods::Workbook workbook;
    workbook.sheets = std::move(sheets);
    ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
}

// Key column text -> Notes column text of each data row of a sheet.
std::vector<std::pair<std::string, std::string>> notes_by_key(const fs::path& path, const char* sheet,
                                                              std::uint64_t key, std::uint64_t notes) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto workbook = read_ods_workbook(path);
    EXPECT_TRUE(workbook.has_value());
    if (!workbook || !workbook->find(sheet)) return out;
    bool header = true;
    for (const auto& run : workbook->find(sheet)->rows) {
        if (std::exchange(header, false) || !run.row.has_content()) continue;
        const auto* k = run.row.cell_at(key);
        const auto* n = run.row.cell_at(notes);
        out.emplace_back(k ? k->text_value() : "", n ? n->text_value() : "");
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> backups(const fs::path& dir) {
    std::vector<fs::path> out;
    if (fs::exists(dir / "backups"))
        for (const auto& e : fs::directory_iterator(dir / "backups")) out.push_back(e.path());
    return out;
}

ProjectSheets sheets_of(const StoredProject& stored) {
    ProjectSheets sheets;
    sheets.cues = stored.cuelist.cues;
    sheets.setlist = stored.setlist;
    sheets.fps = 30;
    return sheets;
}

TEST(RowOrigins, CuesGivenANewIdKeepTheirNotes) {
    TempDir dir;
    const auto path = dir / "project.ods";
    ods::Sheet cues{"cuelist", {}};
    cues.append_row({T("Track"), T("Time"), T("Beatgrid"), T("Label"), T("Beat"), T("Id"), T("Notes")});
    cues.append_row({T("A"), N(1), N(0), T("one"), ods::Cell::boolean(false), N(1), T("n-one")});
    cues.append_row({T("A"), N(2), N(0), T("copy"), ods::Cell::boolean(false), N(1), T("n-copy")});
    cues.append_row({T("A"), N(3), N(0), T("typed"), ods::Cell::boolean(false), ods::Cell{}, T("n-typed")});
    cues.append_row({T("A"), N(4), N(0), T("four"), ods::Cell::boolean(false), N(4), T("n-four")});
    save(path, {cues});
    nv::web::test::LogCapture log;
    auto stored = read_project(path, 30);
    ASSERT_EQ(stored.unreadable, "");
    const auto& read = stored.cuelist.cues.at("A");
    ASSERT_EQ(read.size(), 4u);
    // The program also adds a cue before them and removes none: every note stays on its cue.
    stored.cuelist.add_cue("A", 0.5, 0);
    auto sheets = sheets_of(stored);
    ASSERT_TRUE(write_project_sheets(path, sheets).has_value());
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto& cue : stored.cuelist.cues.at("A")) {
        const std::string note = cue.label.empty() ? "" : "n-" + cue.label;
        want.emplace_back(std::to_string(cue.id), note);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(notes_by_key(path, "cuelist", 5, 6), want);
    EXPECT_TRUE(backups(path.parent_path()).empty()) << "nothing a person added went";
    EXPECT_EQ(log.count_containing("no longer writes"), 0u);
    // A second write matches the rows by the Ids they now show.
    ASSERT_TRUE(write_project_sheets(path, sheets).has_value());
    EXPECT_EQ(notes_by_key(path, "cuelist", 5, 6), want);
}

TEST(RowOrigins, ASetlistTitleRenamedInTheWindowKeepsItsNotes) {
    TempDir dir;
    const auto path = dir / "project.ods";
    ods::Sheet setlist{"setlist", {}};
    setlist.append_row({T("Track"), T("Timecode"), T("Notes")});
    setlist.append_row({T("Intro"), T("00:00:01:00"), T("n-intro")});
    setlist.append_row({T("Drop"), T("00:00:02:00"), T("n-drop")});
    save(path, {setlist});
    auto stored = read_project(path, 30);
    ASSERT_EQ(stored.unreadable, "");
    // Renamed twice, and a new row takes the old title: the notes go with the row renamed.
    ASSERT_TRUE(stored.setlist.set_title(0, "Intro (edit)"));
    ASSERT_TRUE(stored.setlist.set_title(0, "Intro (final)"));
    ASSERT_TRUE(stored.setlist.add_track("Intro", 5));
    ASSERT_TRUE(write_project_sheets(path, sheets_of(stored)).has_value());
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Drop", "n-drop"}, {"Intro", ""}, {"Intro (final)", "n-intro"}};
    EXPECT_EQ(notes_by_key(path, "setlist", 0, 2), want);
    ASSERT_TRUE(write_project_sheets(path, sheets_of(stored)).has_value());
    EXPECT_EQ(notes_by_key(path, "setlist", 0, 2), want) << "a second write keeps them";
    EXPECT_TRUE(backups(path.parent_path()).empty());
    // Through the sheets the program's save makes, and renamed again after a write.
    ASSERT_TRUE(stored.setlist.set_title(0, "Intro (encore)"));
    ASSERT_TRUE(write_sheets(path, {setlist_sheet(stored.setlist, 30)}, "test").has_value());
    EXPECT_EQ(notes_by_key(path, "setlist", 0, 2), (std::vector<std::pair<std::string, std::string>>{
                                                       {"Drop", "n-drop"}, {"Intro", ""}, {"Intro (encore)", "n-intro"}}));
}

TEST(RowOrigins, RowsTheProgramDropsAreNamedAndTheFileKeptFirst) {
    struct Case {
        const char* what;
        std::vector<ods::Cell> row;
        const char* named;
    };
    const std::vector<Case> cases = {
        {"a title typed twice", {T("Intro"), T("00:00:09:00"), T("n-second")}, "row 3 (\"Intro\")"},
        {"a row without title", {ods::Cell{}, T("00:00:09:00"), T("n-untitled")}, "row 3 (\"\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir / "project.ods";
        ods::Sheet setlist{"setlist", {}};
        setlist.append_row({T("Track"), T("Timecode"), T("Notes")});
        setlist.append_row({T("Intro"), T("00:00:01:00"), T("n-intro")});
        setlist.append_row(c.row);
        save(path, {setlist});
        const auto before = read_file(path);
        nv::web::test::LogCapture log;
        const auto stored = read_project(path, 30);
        ASSERT_EQ(stored.unreadable, "");
        ASSERT_TRUE(write_project_sheets(path, sheets_of(stored)).has_value());
        EXPECT_EQ(log.count_containing(
                      std::string("1 row the program no longer writes held what a person added to it: ") + c.named),
                  1u);
        const auto kept = backups(path.parent_path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(read_file(kept[0]), before);
        const auto notice = dropped_additions(path);
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->backup, kept[0]);
        EXPECT_NE(notice->text().find(c.named), std::string::npos) << notice->text();
        EXPECT_EQ(notes_by_key(path, "setlist", 0, 2),
                  (std::vector<std::pair<std::string, std::string>>{{"Intro", "n-intro"}}));
        // What went is in the backup: the next write lets nothing go and keeps no second copy.
        ASSERT_TRUE(write_project_sheets(path, sheets_of(stored)).has_value());
        EXPECT_EQ(backups(path.parent_path()).size(), 1u);
        clear_dropped_additions(path);
    }
}

TEST(RowOrigins, PastTheKeepLimitsTheFileIsKeptBeforeTheFirstWriteThatDropsNotes) {
    TempDir dir;
    const auto path = dir / "project.ods";
    // Notes of 60 KiB on 1,200 rows: those past the 64 MiB a rewrite keeps are let go.
    const std::string long_note(60 << 10, 'n');
    ods::Sheet setlist{"setlist", {}};
    setlist.append_row({T("Track"), T("Timecode"), T("Notes")});
    for (int i = 0; i < 1200; ++i) setlist.append_row({T("T" + std::to_string(i)), T("00:00:01:00"), T(long_note)});
    save(path, {setlist});
    const auto before = read_file(path);
    nv::web::test::LogCapture log;
    const auto stored = read_project(path, 30);
    ASSERT_EQ(stored.unreadable, "");
    ASSERT_TRUE(write_project_sheets(path, sheets_of(stored)).has_value());
    EXPECT_EQ(log.count_containing("not kept: over the limit of 64 MiB"), 1u);
    const auto kept = backups(path.parent_path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), before);
    const auto notice = dropped_additions(path);
    ASSERT_TRUE(notice.has_value());
    EXPECT_NE(notice->text().find(kept[0].string()), std::string::npos) << notice->text();
    EXPECT_NE(notice->text().find("over the limit of 64 MiB"), std::string::npos) << notice->text();
    clear_dropped_additions(path);
}

}  // namespace
