#include "project/project_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "ods_zip.h"
#include "project/fake_dialogs.h"
#include "project/text_util.h"
#include "testsupport/temp_dir.h"

namespace msg = nv::msg;

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::msg::DeckCommand;
using nv::project::test::FakeDialogs;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;
namespace dc = nv::msg::deck_command;

// One running program: its configuration folder, shared stores and the channels it sends on.
struct Program {
    explicit Program(const fs::path& config) {
        fs::create_directories(config);
        files->config_dir = config;
        files->project_file = config / "project.ods";
        files->documents_dir = config.parent_path();
        files->frame_rate = [this] { return frame_rate; };
        files->cuelist = std::make_shared<SharedCuelist>();
        files->setlist = std::make_shared<SharedSetlist>();
        files->meta = std::make_shared<ProjectMeta>();
        files->deck_commands = channel.sender;
        files->reload_scripts = [this](std::vector<std::uint32_t> ids) { reloads.push_back(std::move(ids)); };
        files->clock = &clock;
    }
    std::vector<msg::DeckCommand> sent() {
        std::vector<msg::DeckCommand> out;
        while (auto c = channel.receiver.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    double frame_rate = 25.0;  // the decks'
    nv::core::ChannelPair<msg::DeckCommand> channel = nv::core::make_channel<msg::DeckCommand>();
    nv::core::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    std::shared_ptr<ProjectFiles> files = std::make_shared<ProjectFiles>();
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::vector<std::vector<std::uint32_t>> reloads;
};

void fill_show(Program& p) {
    auto& cues = p.files->cuelist->manager;
    cues.add_cue("Intro", 1.5, 4);
    cues.add_cue("Intro", 30, 64);
    cues.add_cue("Outro", 12, 16);
    p.files->setlist->manager.titles = {"Intro", "Outro"};
    p.files->setlist->manager.times = {0, 90.48};
    p.files->meta->project_name = "Show A";
}

std::vector<std::string> sheet_names(const fs::path& path) {
    std::vector<std::string> names;
    const auto workbook = load_ods_workbook(path);
    if (!workbook) return {"unreadable: " + workbook.error().message};
    for (const auto& sheet : workbook->sheets) names.push_back(sheet.name);
    return names;
}

std::vector<fs::path> backups(const fs::path& config) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(config / "backups", ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<msg::DeckCommand> refresh_commands() {
    std::vector<msg::DeckCommand> want;
    for (std::uint8_t d = 1; d <= 6; ++d) {
        want.emplace_back(dc::RefreshDeckCues{d});
        want.emplace_back(dc::ReloadDeck{d});
    }
    want.emplace_back(dc::RefreshCueList{});
    want.emplace_back(dc::RefreshSetlist{});
    return want;
}

TEST(ProjectTransfer, ExportedProjectImportsIntoAnotherConfiguration) {
    TempDir dir;
    Program a(dir / "a");
    fill_show(a);
    const ScriptMap scripts{{0, "print(1)"}, {GLOBAL_SCRIPT_ID, "function onBeat() end"}};
    ASSERT_TRUE(write_scripts_sheet(a.files->project_file, scripts).has_value());
    a.dialogs->answers.push_back(dir / "show.ods");
    export_project(a.files, a.dialogs);
    ASSERT_EQ(a.dialogs->asked.size(), 1u);
    EXPECT_EQ(a.dialogs->asked[0].kind, "save");
    EXPECT_EQ(a.dialogs->asked[0].request.filter_name, "ODS files");
    EXPECT_EQ(a.dialogs->asked[0].request.proposed_name, "project.ods");
    EXPECT_EQ(sheet_names(dir / "show.ods"), (std::vector<std::string>{"cuelist", "setlist", "meta", "scripts"}));

    Program b(dir / "b");
    b.files->setlist->manager.add_track("Old", 5);
    b.files->setlist->manager.fuzzy = false;
    const ScriptMap old_scripts{{7, "old()"}};
    ASSERT_TRUE(write_scripts_sheet(b.files->project_file, old_scripts).has_value());
    const std::string old_bytes = read_file(b.files->project_file);

    nv::log::ScopedCapture capture;
    b.dialogs->answers.push_back(dir / "show.ods");
    import_project(b.files, b.dialogs);
    EXPECT_EQ(b.dialogs->asked[0].kind, "open");
    EXPECT_FALSE(b.dialogs->asked[0].request.proposed_name.has_value());
    EXPECT_TRUE(b.dialogs->errors.empty());

    EXPECT_EQ(b.files->cuelist->manager.cues, a.files->cuelist->manager.cues);
    EXPECT_EQ(*b.files->cuelist->published.load(), a.files->cuelist->manager.cues);  // firing sees the import
    EXPECT_EQ(b.files->setlist->manager.titles, a.files->setlist->manager.titles);
    EXPECT_NEAR(b.files->setlist->manager.times[1], 90.48, 1e-9);
    EXPECT_FALSE(b.files->setlist->manager.fuzzy);
    EXPECT_EQ(b.files->meta->project_name, "Show A");
    // All four sheets are in the project workbook at once.
    EXPECT_EQ(read_cuelist_sheet(b.files->project_file).cues, a.files->cuelist->manager.cues);
    EXPECT_EQ(read_setlist_sheet(b.files->project_file, 25).titles, a.files->setlist->manager.titles);
    EXPECT_EQ(read_meta_sheet(b.files->project_file)->project_name, "Show A");
    EXPECT_EQ(read_scripts_sheet(b.files->project_file).value(), scripts);

    const auto saved = backups(dir / "b");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(read_file(saved[0]) == old_bytes);
    EXPECT_TRUE(capture.contains(nv::log::Level::Info, "Backed up previous project file to \"" + saved[0].string()));

    ASSERT_EQ(b.reloads.size(), 1u);
    EXPECT_EQ(b.reloads[0], (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(b.sent(), refresh_commands());

    // A second import in the same second keeps the first backup and adds another.
    const std::string imported_bytes = read_file(b.files->project_file);
    b.dialogs->answers.push_back(dir / "show.ods");
    import_project(b.files, b.dialogs);
    const auto again = backups(dir / "b");
    ASSERT_EQ(again.size(), 2u);
    const fs::path second = saved[0].parent_path() / (saved[0].stem().string() + "-2.ods");
    EXPECT_TRUE(read_file(saved[0]) == old_bytes);
    EXPECT_TRUE(read_file(second) == imported_bytes);
}

// Imported scripts replace the stored ones; a project without scripts leaves them, the global
// script included, as they were.
TEST(ProjectTransfer, ImportReplacesStoredScriptsOnlyWhenTheProjectHasSome) {
    TempDir dir;
    Program a(dir / "a");
    fill_show(a);
    ASSERT_TRUE(export_project_to(*a.files, dir / "plain.ods"));  // no scripts stored: no sheet
    EXPECT_EQ(sheet_names(dir / "plain.ods"), (std::vector<std::string>{"cuelist", "setlist", "meta"}));
    const ScriptMap imported{{1, "new()"}};
    ASSERT_TRUE(write_scripts_sheet(a.files->project_file, imported).has_value());
    ASSERT_TRUE(export_project_to(*a.files, dir / "scripted.ods"));

    const ScriptMap local{{GLOBAL_SCRIPT_ID, "function onBeat() end"}, {7, "old()"}};
    struct Case {
        const char* name;
        const char* chosen;
        bool local_scripts;
        ScriptMap after;
    };
    const Case cases[] = {
        {"scripts over stored ones", "scripted.ods", true, imported},
        {"scripts into none", "scripted.ods", false, imported},
        {"none over stored ones", "plain.ods", true, local},
        {"none into none", "plain.ods", false, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        Program b(dir / ("b" + std::to_string(n++)));
        if (c.local_scripts) {
            ASSERT_TRUE(write_scripts_sheet(b.files->project_file, local).has_value());
        }
        const auto outcome = import_project_from(*b.files, dir / c.chosen);
        EXPECT_TRUE(outcome.imported) << c.name;
        EXPECT_EQ(outcome.backed_up, c.local_scripts) << c.name;
        EXPECT_EQ(read_scripts_sheet(b.files->project_file).value(), c.after) << c.name;
        // The other sheets are imported in the same write either way.
        EXPECT_EQ(read_meta_sheet(b.files->project_file)->project_name, "Show A") << c.name;
        EXPECT_EQ(read_cuelist_sheet(b.files->project_file).cues, a.files->cuelist->manager.cues) << c.name;
        if (c.local_scripts) {
            EXPECT_EQ(read_scripts_sheet(backups(b.files->config_dir.value()).at(0)).value(), local) << c.name;
        }
    }
}

// Another program's show, exported to `path` for an import to pick.
void export_show(const fs::path& path) {
    Program a(path.parent_path() / "a");
    fill_show(a);
    ASSERT_TRUE(export_project_to(*a.files, path));
}

// An import over a project workbook a person added to tells what its write let go of that, with
// the copy kept first, for the windows; one that lets nothing go tells nothing.
TEST(ProjectTransfer, ImportTellsWhatItsWriteLetGoOfAPersonsAdditions) {
    TempDir dir;
    export_show(dir / "plain.ods");
    Program b(dir / "b");
    ods::Sheet setlist{"setlist", {}};
    setlist.append_row({ods::Cell::text("Track"), ods::Cell::text("Timecode"), ods::Cell::text("Notes")});
    setlist.append_row({ods::Cell::text("Warm-up"), ods::Cell::text("00:00:01:00"), ods::Cell::text("n-warm")});
    ods::Workbook decorated;
    decorated.sheets.push_back(std::move(setlist));
    write_file(b.files->project_file, ods::write_workbook(decorated).value());
    std::vector<DroppedAdditions> told;
    b.files->dropped_additions = [&](DroppedAdditions dropped) { told.push_back(std::move(dropped)); };
    ASSERT_TRUE(import_project_from(*b.files, dir / "plain.ods").imported);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(fs::exists(told[0].backup)) << told[0].backup;
    EXPECT_NE(told[0].text().find("\"Warm-up\""), std::string::npos) << told[0].text();
    ASSERT_TRUE(import_project_from(*b.files, dir / "plain.ods").imported);
    EXPECT_EQ(told.size(), 1u);
}

TEST(ProjectTransfer, UnreadableOrMissingProjectWorkbookIsHandled) {
    TempDir dir;
    export_show(dir / "plain.ods");

    // A project workbook that is no longer readable is backed up, then set aside, not lost.
    Program d(dir / "d");
    write_file(d.files->project_file, "damaged");
    EXPECT_TRUE(import_project_from(*d.files, dir / "plain.ods").imported);
    EXPECT_EQ(read_meta_sheet(d.files->project_file)->project_name, "Show A");
    const auto kept = backups(dir / "d");
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& file : kept) EXPECT_EQ(read_file(file), "damaged");

    // Nothing to back up in a fresh configuration: no backup, no message.
    Program c(dir / "c");
    nv::log::ScopedCapture capture;
    const auto fresh = import_project_from(*c.files, dir / "plain.ods");
    EXPECT_TRUE(fresh.imported);
    EXPECT_FALSE(fresh.backed_up);
    EXPECT_TRUE(backups(dir / "c").empty());
    EXPECT_FALSE(capture.contains(nv::log::Level::Info, "Backed up"));
}

TEST(ProjectTransfer, BadFileChangesNothingAndShowsTheErrorDialog) {
    TempDir dir;
    write_file(dir / "garbage.ods", "not a workbook");
    write_file(dir / "cues.csv", "Track,Time,Beatgrid,Label,Beat\nIntro,1,1,x,false\n");
    ods::Workbook other;
    other.sheets.push_back({"budget", {}});
    write_file(dir / "budget.ods", ods::write_workbook(other).value());

    for (const char* name : {"garbage.ods", "cues.csv", "budget.ods", "missing.ods"}) {
        Program b(dir / "b");
        fill_show(b);
        ASSERT_TRUE(write_scripts_sheet(b.files->project_file, ScriptMap{{7, "old()"}}).has_value());
        const std::string before = read_file(b.files->project_file);
        const auto cues_before = b.files->cuelist->manager.cues;

        nv::log::ScopedCapture capture;
        b.dialogs->answers.push_back(dir / name);
        import_project(b.files, b.dialogs);
        EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to import project from \"" + (dir / name).string()))
            << name;
        ASSERT_EQ(b.dialogs->errors.size(), 1u) << name;
        EXPECT_EQ(b.dialogs->errors[0].first, "Import failed");
        // Nothing was backed up, so the dialog does not claim it.
        EXPECT_EQ(b.dialogs->errors[0].second,
                  std::string("Couldn't import ") + name + ".\n\nPick a project exported from Nembra Viewer (.ods).");
        EXPECT_TRUE(read_file(b.files->project_file) == before) << name;
        EXPECT_TRUE(backups(dir / "b").empty()) << name;
        EXPECT_EQ(b.files->cuelist->manager.cues, cues_before) << name;
        EXPECT_EQ(b.files->setlist->manager.titles, (std::vector<std::string>{"Intro", "Outro"})) << name;
        EXPECT_EQ(b.files->meta->project_name, "Show A") << name;
        EXPECT_TRUE(b.reloads.empty()) << name;
        EXPECT_TRUE(b.sent().empty()) << name;
    }
    EXPECT_EQ(import_failed_text("x.ods", true),
              "Couldn't import x.ods.\n\nPick a project exported from Nembra Viewer (.ods). Your previous project was "
              "backed up to the backups folder first.");
}

// A file past one of the reader's limits may be a project of ours grown too big: the dialog gives
// the limit's own text, as the log does, and nothing changes.
TEST(ProjectTransfer, AFilePastALimitIsRefusedWithTheLimitsText) {
    TempDir dir;
    const std::string label(kMaxImportFieldBytes + 1, 'x');
    write_file(dir / "long.ods",
               nv::test::make_zip({{"content.xml",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
                          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                          "<office:spreadsheet><table:table table:name=\"cuelist\"><table:table-row>"
                          "<table:table-cell><text:p>" +
                              label +
                              "</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet>"
                              "</office:body></office:document-content>"}}));
    Program b(dir / "b");
    fill_show(b);
    const auto cues_before = b.files->cuelist->manager.cues;
    nv::log::ScopedCapture capture;
    b.dialogs->answers.push_back(dir / "long.ods");
    import_project(b.files, b.dialogs);
    const std::string limit = "content.xml 1:360: sheet \"cuelist\", row 1: a cell's text is longer than the limit of " +
                              std::to_string(kMaxImportFieldBytes) + " bytes";
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to import cuelist: " + limit));
    ASSERT_EQ(b.dialogs->errors.size(), 1u);
    EXPECT_EQ(b.dialogs->errors[0].first, "Import failed");
    EXPECT_EQ(b.dialogs->errors[0].second, "Couldn't import long.ods: " + limit + ".");
    EXPECT_EQ(b.files->cuelist->manager.cues, cues_before);
    EXPECT_TRUE(backups(dir / "b").empty());
}

TEST(ProjectTransfer, CancelledDialogsDoNothing) {
    TempDir dir;
    Program p(dir / "p");
    fill_show(p);
    nv::log::ScopedCapture capture;
    export_project(p.files, p.dialogs);
    import_project(p.files, p.dialogs);
    export_cue_list(p.files, p.dialogs);
    EXPECT_EQ(p.dialogs->asked.size(), 3u);
    EXPECT_TRUE(capture.events().empty());
    EXPECT_FALSE(fs::exists(p.files->project_file));
    EXPECT_TRUE(p.sent().empty());
}

TEST(ProjectTransfer, ExportPathsAndFailures) {
    TempDir dir;
    Program p(dir / "p");
    fill_show(p);
    // Export Project keeps the chosen name; Export cue list makes it .ods and writes only cues.
    p.dialogs->answers.push_back(dir / "show.xlsx");
    export_project(p.files, p.dialogs);
    EXPECT_EQ(sheet_names(dir / "show.xlsx"), (std::vector<std::string>{"cuelist", "setlist", "meta"}));
    p.dialogs->answers.push_back(dir / "list.csv");
    export_cue_list(p.files, p.dialogs);
    EXPECT_EQ(p.dialogs->asked.back().request.filter_name, "ODS spreadsheet");
    EXPECT_EQ(p.dialogs->asked.back().request.proposed_name, "cuelist.ods");
    EXPECT_EQ(sheet_names(dir / "list.ods"), (std::vector<std::string>{"cuelist"}));
    EXPECT_FALSE(fs::exists(dir / "list.csv"));

    // Unreadable stored scripts: the export still counts as done.
    write_file(p.files->project_file, "garbage");
    nv::log::ScopedCapture capture;
    p.dialogs->answers.push_back(dir / "second.ods");
    export_project(p.files, p.dialogs);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to read local scripts for export: "));
    EXPECT_FALSE(capture.contains(nv::log::Level::Error, "Failed to export project to"));

    // The file chosen in the save dialog is replaced: one that is no workbook as it is, one named
    // as a workbook that cannot be read after a copy in backups/.
    const fs::path backups = dir / "backups";
    write_file(dir / "notes.txt", "plain text");
    p.dialogs->answers.push_back(dir / "notes.txt");
    export_project(p.files, p.dialogs);
    EXPECT_EQ(sheet_names(dir / "notes.txt"), (std::vector<std::string>{"cuelist", "setlist", "meta"}));
    EXPECT_FALSE(fs::exists(backups));
    write_file(dir / "text.ods", "plain text");
    p.dialogs->answers.push_back(dir / "text.ods");
    export_project(p.files, p.dialogs);
    EXPECT_EQ(sheet_names(dir / "text.ods"), (std::vector<std::string>{"cuelist", "setlist", "meta"}));
    ASSERT_TRUE(fs::exists(backups));
    ASSERT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator{}), 1);
    EXPECT_EQ(read_file(fs::directory_iterator(backups)->path()), "plain text");
    EXPECT_FALSE(capture.contains(nv::log::Level::Error, "Failed to export project"));
    write_file(dir / "cues.ods", "more text");
    p.dialogs->answers.push_back(dir / "cues.ods");
    export_cue_list(p.files, p.dialogs);
    EXPECT_EQ(sheet_names(dir / "cues.ods"), (std::vector<std::string>{"cuelist"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator{}), 2);
    EXPECT_TRUE(p.dialogs->errors.empty());
}

}  // namespace

namespace {

// Export cue list writes a .ods in place of another extension chosen: an existing file of that
// name is replaced only after a Yes to the question naming it.
TEST(ProjectTransfer, CueListExportAsksBeforeReplacingTheFileItRenamesTo) {
    TempDir dir;
    Program p(dir / "p");
    fill_show(p);
    write_file(dir / "cues.ods", "kept");
    p.dialogs->answers.push_back(dir / "cues.csv");
    export_cue_list(p.files, p.dialogs);
    EXPECT_EQ(p.dialogs->replace_asked, (std::vector<fs::path>{dir / "cues.ods"}));
    EXPECT_EQ(read_file(dir / "cues.ods"), "kept");

    p.dialogs->replace = true;
    p.dialogs->answers.push_back(dir / "cues.csv");
    export_cue_list(p.files, p.dialogs);
    EXPECT_EQ(sheet_names(dir / "cues.ods"), (std::vector<std::string>{"cuelist"}));
    // The file the dialog answered with was asked about there.
    p.dialogs->answers.push_back(dir / "cues.ods");
    export_cue_list(p.files, p.dialogs);
    EXPECT_EQ(p.dialogs->replace_asked.size(), 2u);
}

}  // namespace
