// A row whose key the program assigns or changes keeps what a person added to it (copied cue
// rows, cue rows without Id, setlist titles renamed in the window); a row the program drops is
// named in the log and the file is first kept in backups/. Where rows came from, and what a write
// let go, belong to the one live workbook over the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "project/document/live_workbook.h"
#include "project/ods.h"
#include "project/workbook.h"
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

ods::Sheet cue_sheet(const std::vector<std::vector<ods::Cell>>& rows) {
    ods::Sheet cues{"cuelist", {}};
    cues.append_row({T("Track"), T("Time"), T("Beatgrid"), T("Label"), T("Beat"), T("Id"), T("Notes")});
    for (const auto& row : rows) cues.append_row(row);
    return cues;
}

std::vector<ods::Cell> cue_row(double time, const std::string& label, ods::Cell id, const std::string& note) {
    return {T("A"), N(time), N(0), T(label), ods::Cell::boolean(false), std::move(id), T(note)};
}

// A setlist a person typed a title into twice, a note beside each: the program writes the first.
ods::Sheet intro_typed_twice() {
    ods::Sheet setlist{"setlist", {}};
    setlist.append_row({T("Track"), T("Timecode"), T("Notes")});
    setlist.append_row({T("Intro"), T("00:00:01:00"), T("n-intro")});
    setlist.append_row({T("Intro"), T("00:00:09:00"), T("n-second")});
    return setlist;
}

// The running program over one workbook file: its live document and the lists it opened with.
struct Live {
    LiveWorkbook workbook;
    SharedCuelist cuelist;
    SharedSetlist setlist;
    std::shared_ptr<ProjectMeta> meta;

    explicit Live(const fs::path& path) : workbook(path, 30) {
        auto stored = workbook.open();
        EXPECT_EQ(stored.unreadable, "");
        cuelist.manager = std::move(stored.cuelist);
        setlist.manager = std::move(stored.setlist);
        meta = std::move(stored.meta);
    }
    LiveSave save() { return workbook.save({&cuelist, &setlist, meta.get(), 30}, true); }
    // Key -> note of the file's cue rows, with the note a cue's label names.
    std::vector<std::pair<std::string, std::string>> labelled_notes() const {
        std::vector<std::pair<std::string, std::string>> want;
        for (const auto& cue : cuelist.manager.cues.at("A"))
            want.emplace_back(std::to_string(cue.id), cue.label.empty() ? "" : "n-" + cue.label);
        std::sort(want.begin(), want.end());
        return want;
    }
};

TEST(RowOrigins, CuesGivenANewIdKeepTheirNotes) {
    TempDir dir;
    const auto path = dir / "project.ods";
    save(path, {cue_sheet({cue_row(1, "one", N(1), "n-one"), cue_row(2, "copy", N(1), "n-copy"),
                           cue_row(3, "typed", ods::Cell{}, "n-typed"), cue_row(4, "four", N(4), "n-four")})});
    nv::web::test::LogCapture log;
    Live live(path);
    ASSERT_EQ(live.cuelist.manager.cues.at("A").size(), 4u);
    // The program also adds a cue before them and removes none: every note stays on its cue.
    live.cuelist.manager.add_cue("A", 0.5, 0);
    const auto saved = live.save();
    ASSERT_TRUE(saved.on_disk) << saved.not_saved;
    EXPECT_EQ(notes_by_key(path, "cuelist", 5, 6), live.labelled_notes());
    EXPECT_TRUE(backups(path.parent_path()).empty()) << "nothing a person added went";
    EXPECT_FALSE(saved.dropped.has_value());
    EXPECT_EQ(log.count_containing("no longer writes"), 0u);
    // The next write matches the rows by the Ids they now show.
    live.cuelist.manager.add_cue("A", 0.75, 0);
    ASSERT_TRUE(live.save().on_disk);
    EXPECT_EQ(notes_by_key(path, "cuelist", 5, 6), live.labelled_notes());
    EXPECT_TRUE(backups(path.parent_path()).empty());
}

// A row typed in LibreOffice while the program runs, without an Id and with a note: the live merge
// gives it an Id, and its note stays beside it at the write that follows and the ones after.
TEST(RowOrigins, ARowTypedWhileTheProgramRunsKeepsItsNoteThroughTheMerge) {
    TempDir dir;
    const auto path = dir / "project.ods";
    save(path, {cue_sheet({cue_row(1, "one", N(1), "n-one")})});
    Live live(path);
    live.cuelist.manager.add_cue("A", 2, 0);
    ASSERT_TRUE(live.save().on_disk);
    // The person's save: the program's rows as written, and one typed below them.
    auto theirs = read_ods_workbook(path).value();
    for (auto& sheet : theirs.sheets)
        if (sheet.name == "cuelist") sheet.append_row(cue_row(3, "typed", ods::Cell{}, "n-typed"));
    const fs::path sibling = path.string() + ".person";
    ASSERT_TRUE(save_ods_workbook(theirs, sibling).has_value());
    fs::rename(sibling, path);
    // The save merges it in and writes the Id it gave; a change of the program's writes again.
    const auto merged = live.save();
    ASSERT_TRUE(merged.on_disk) << merged.not_saved;
    EXPECT_TRUE(merged.taken.cues);
    std::vector<std::pair<std::string, std::string>> want = {{"1", "n-one"}};
    for (const auto& cue : live.cuelist.manager.cues.at("A"))
        if (cue.label == "typed")
            want.emplace_back(std::to_string(cue.id), "n-typed");
        else if (cue.id != 1)
            want.emplace_back(std::to_string(cue.id), "");
    std::sort(want.begin(), want.end());
    ASSERT_EQ(want.size(), 3u);
    EXPECT_EQ(notes_by_key(path, "cuelist", 5, 6), want);
    live.cuelist.manager.cues.at("A").front().label = "first";
    ASSERT_TRUE(live.save().on_disk);
    EXPECT_EQ(notes_by_key(path, "cuelist", 5, 6), want);
    EXPECT_TRUE(backups(path.parent_path()).empty());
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
        std::optional<DroppedAdditions> notice;
        ASSERT_TRUE(write_project_sheets(path, sheets_of(stored), nullptr, &notice).has_value());
        EXPECT_EQ(log.count_containing(
                      std::string("1 row the program no longer writes held what a person added to it: ") + c.named),
                  1u);
        const auto kept = backups(path.parent_path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(read_file(kept[0]), before);
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->backup, kept[0]);
        EXPECT_NE(notice->text().find(c.named), std::string::npos) << notice->text();
        EXPECT_EQ(notes_by_key(path, "setlist", 0, 2),
                  (std::vector<std::pair<std::string, std::string>>{{"Intro", "n-intro"}}));
        // What went is in the backup: the next write lets nothing go and keeps no second copy.
        ASSERT_TRUE(write_project_sheets(path, sheets_of(stored), nullptr, &notice).has_value());
        EXPECT_FALSE(notice.has_value());
        EXPECT_EQ(backups(path.parent_path()).size(), 1u);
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
    std::optional<DroppedAdditions> notice;
    ASSERT_TRUE(write_project_sheets(path, sheets_of(stored), nullptr, &notice).has_value());
    EXPECT_EQ(log.count_containing("not kept: over the limit of 64 MiB"), 1u);
    const auto kept = backups(path.parent_path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), before);
    ASSERT_TRUE(notice.has_value());
    EXPECT_NE(notice->text().find(kept[0].string()), std::string::npos) << notice->text();
    EXPECT_NE(notice->text().find("over the limit of 64 MiB"), std::string::npos) << notice->text();
}

// The live workbook's write that lets a row go says so in every save after it, until another does.
TEST(RowOrigins, ALiveWriteThatLetsARowGoReportsItInItsSaves) {
    TempDir dir;
    const auto path = dir / "project.ods";
    save(path, {intro_typed_twice()});
    Live live(path);
    ASSERT_TRUE(live.setlist.manager.add_track("Outro", 20));
    const auto saved = live.save();
    ASSERT_TRUE(saved.on_disk) << saved.not_saved;
    const auto kept = backups(path.parent_path());
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(saved.dropped.has_value());
    EXPECT_EQ(saved.dropped->backup, kept[0]);
    EXPECT_NE(saved.dropped->text().find("row 3 (\"Intro\")"), std::string::npos) << saved.dropped->text();
    ASSERT_TRUE(live.setlist.manager.add_track("Encore", 30));
    const auto next = live.save();
    ASSERT_TRUE(next.on_disk);
    ASSERT_TRUE(next.dropped.has_value()) << "still the last write that let something go";
    EXPECT_EQ(next.dropped->backup, kept[0]);
    EXPECT_EQ(backups(path.parent_path()).size(), 1u);
}

// Two live workbooks, over two files and over one file after the other is gone, know nothing of
// each other's rows or writes.
TEST(RowOrigins, EachLiveWorkbookKeepsItsOwnOriginsAndDroppedAdditions) {
    TempDir dir;
    const auto a = dir / "a" / "project.ods";
    const auto b = dir / "b" / "project.ods";
    fs::create_directories(a.parent_path());
    fs::create_directories(b.parent_path());
    // In a, a copied row the reader gives Id 2, from the row of Id 1; a title typed twice.
    save(a, {cue_sheet({cue_row(1, "one", N(1), "n-one"), cue_row(2, "copy", N(1), "n-copy")}), intro_typed_twice()});
    // In b, one cue of Id 1 later than the cue of Id 2 the program adds: were a's origins b's, that
    // cue would take its note.
    save(b, {cue_sheet({cue_row(5, "b-one", N(1), "n-b1")})});
    auto first = std::make_unique<Live>(a);
    Live other(b);
    const auto added = other.cuelist.manager.add_cue("A", 1, 0);
    ASSERT_EQ(added, 2u);
    const auto other_saved = other.save();
    ASSERT_TRUE(other_saved.on_disk) << other_saved.not_saved;
    EXPECT_EQ(notes_by_key(b, "cuelist", 5, 6),
              (std::vector<std::pair<std::string, std::string>>{{"1", "n-b1"}, {"2", ""}}));
    EXPECT_TRUE(backups(b.parent_path()).empty());
    EXPECT_FALSE(other_saved.dropped.has_value());
    ASSERT_TRUE(first->setlist.manager.add_track("Outro", 20));
    const auto saved = first->save();
    ASSERT_TRUE(saved.on_disk) << saved.not_saved;
    EXPECT_EQ(notes_by_key(a, "cuelist", 5, 6),
              (std::vector<std::pair<std::string, std::string>>{{"1", "n-one"}, {"2", "n-copy"}}));
    ASSERT_TRUE(saved.dropped.has_value());
    EXPECT_FALSE(other.save().dropped.has_value());
    // A new document over a, once the first is gone, starts with nothing of its writes.
    first.reset();
    Live again(a);
    ASSERT_TRUE(again.setlist.manager.add_track("Encore", 30));
    const auto again_saved = again.save();
    ASSERT_TRUE(again_saved.on_disk) << again_saved.not_saved;
    EXPECT_FALSE(again_saved.dropped.has_value());
}

}  // namespace
