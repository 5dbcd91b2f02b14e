#include "app/save_all.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/workbook_script_sheet.h"
#include "core/log.h"
#include "platform/files.h"
#include "project/project_transfer.h"
#include "project/workbook_hold.h"
#include "settings/config_dir.h"
#include "testsupport/temp_dir.h"

namespace nv::app {
namespace {

namespace fs = std::filesystem;

// midi_mapping.json goes to the configuration folder, found through the environment.
struct ConfigHome {
    nv::test::TempDir dir;
    std::string saved;
    bool had = false;
    ConfigHome() {
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) {
            had = true;
            saved = v;
        }
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        fs::create_directories(dir / "NembraViewerPro");
    }
    ~ConfigHome() {
        if (had)
            ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::path config() const { return dir / "NembraViewerPro"; }
};

ExitSaves saves_in(const fs::path& dir) {
    ExitSaves s;
    s.settings = std::make_shared<SharedSettings>();
    s.settings->value = settings::initial_settings();
    s.settings_path = dir / "settings.json";
    s.deck = std::make_shared<deck::SharedDeckState>();
    s.setlist = std::make_shared<project::SharedSetlist>();
    s.setlist->manager.add_track("Opener", 0.0);
    s.cuelist = std::make_shared<project::SharedCuelist>();
    s.cuelist->manager.add_cue("Opener", 1.0, 0.0);
    s.project_meta = std::make_shared<project::ProjectMeta>();
    s.project_meta->project_name = "Show";
    s.project_path = dir / "project.ods";
    s.state = std::make_shared<SharedState>();
    s.state->value.project_name = "Show";
    s.state_path = dir / "state.json";
    s.event_map = std::make_shared<midi::EventMapHandle>();
    return s;
}

TEST(SaveAll, WritesEveryFileAndAnEmptyMappingAsAnEmptyArray) {
    ConfigHome home;
    auto s = saves_in(home.config());
    save_all_on_exit(s);
    EXPECT_TRUE(settings::Settings::deserialize(nv::test::read_file(s.settings_path)).has_value());
    EXPECT_EQ(project::read_setlist_sheet(s.project_path, 30.0).titles, std::vector<std::string>{"Opener"});
    EXPECT_NE(project::read_cuelist_sheet(s.project_path).cues_for_track("Opener"), nullptr);
    EXPECT_EQ(project::read_meta_sheet(s.project_path)->project_name, "Show");
    EXPECT_EQ(settings::parse_state(nv::test::read_file(s.state_path))->project_name, "Show");
    auto mapping = settings::parse_midi_mapping(nv::test::read_file(home.config() / "midi_mapping.json"));
    ASSERT_TRUE(mapping.has_value());
    EXPECT_TRUE(mapping->empty());
}

TEST(SaveAll, AReadOnlySettingsFileIsLeftAloneSilently) {
    ConfigHome home;
    auto s = saves_in(home.config());
    nv::test::write_file(s.settings_path, "{}");
    fs::permissions(s.settings_path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    log::ScopedCapture capture;
    const auto not_saved = save_all_on_exit(s);
    EXPECT_EQ(nv::test::read_file(s.settings_path), "{}");
    EXPECT_TRUE(fs::exists(s.project_path));
    EXPECT_TRUE(fs::exists(s.state_path));
    EXPECT_TRUE(fs::exists(home.config() / "midi_mapping.json"));
    for (const auto& e : capture.events()) EXPECT_LT(e.level, log::Level::Warn) << e.message;
    EXPECT_TRUE(not_saved.empty());
    EXPECT_EQ(exit_saves_line(not_saved), "Exit saves finished; shutting down");
}

TEST(SaveAll, FailedWritesAreLoggedNamedAndStopNothing) {
    ConfigHome home;
    auto s = saves_in(home.config());
    s.settings_path = home.config() / "missing" / "settings.json";
    s.project_path = home.config() / "missing" / "project.ods";
    log::ScopedCapture capture;
    const auto not_saved = save_all_on_exit(s);
    EXPECT_FALSE(fs::exists(s.settings_path));
    EXPECT_TRUE(fs::exists(s.state_path));
    EXPECT_TRUE(fs::exists(home.config() / "midi_mapping.json"));
    for (const char* what : {"settings.json: ", "project.ods (setlist): ", "project.ods (cuelist): "})
        EXPECT_TRUE(capture.contains(log::Level::Error, std::string("Failed to save ") + what)) << what;
    EXPECT_EQ(not_saved, (std::vector<std::string>{"settings.json", "project.ods (setlist)", "project.ods (cuelist)"}));
    EXPECT_EQ(exit_saves_line(not_saved),
              "Exit saves finished; not saved: settings.json, project.ods (setlist), project.ods (cuelist); "
              "shutting down");
}

// Files replaced through a temporary sibling while `fn` runs (each takes one sibling name).
template <typename Fn>
std::uint64_t replacing_writes(Fn&& fn) {
    const auto counter = [] {
        auto name = platform::temp_sibling_path("x").filename().string();  // x.<pid>.<n>.tmp
        name.resize(name.size() - 4);
        return std::stoull(name.substr(name.rfind('.') + 1));
    };
    const auto before = counter();
    fn();
    return counter() - before - 1;
}

TEST(SaveAll, TheWorkbookIsWrittenOnceAndASheetReadCutShortStaysAsStored) {
    nv::test::TempDir dir;
    auto all = saves_in(dir.path());
    ExitSaves s;
    s.setlist = all.setlist;
    s.cuelist = all.cuelist;
    s.project_meta = all.project_meta;
    s.project_path = all.project_path;
    // A stored cue list longer than can be read: one row repeated past the limit.
    project::ods::Workbook stored;
    project::ods::Sheet sheet{"cuelist", {}};
    sheet.append_row({project::ods::Cell::text("Track")});
    sheet.append_row({project::ods::Cell::text("Song"), project::ods::Cell::number(1)});
    sheet.rows.back().repeat = project::kMaxDataRows + 1;
    stored.sheets.push_back(std::move(sheet));
    ASSERT_TRUE(project::save_ods_workbook(stored, s.project_path).has_value());
    s.cuelist->manager = project::read_cuelist_sheet(s.project_path);
    s.cuelist->manager.add_cue("Late", 2.0, 0.0);

    log::ScopedCapture capture;
    std::vector<std::string> not_saved;
    EXPECT_EQ(replacing_writes([&] { not_saved = save_all_on_exit(s); }), 1u);

    const auto after = project::read_ods_workbook(s.project_path).value();
    ASSERT_NE(after.find("cuelist"), nullptr);
    EXPECT_EQ(after.find("cuelist")->rows.size(), 2u);
    EXPECT_EQ(after.find("cuelist")->rows.back().repeat, project::kMaxDataRows + 1);
    EXPECT_EQ(project::read_setlist_sheet(s.project_path, 30.0).titles, std::vector<std::string>{"Opener"});
    EXPECT_EQ(project::read_meta_sheet(s.project_path)->project_name, "Show");
    EXPECT_EQ(not_saved, std::vector<std::string>{"project.ods (cuelist)"});
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to save project.ods (cuelist): the stored \"cuelist\""));
}

// A workbook that could not be read at start is the person's: while it is held no writer of the
// session touches it, whatever path spelling it is given, also when the file became readable in
// between (repaired in another program). Released, the exit saves write it again, a damaged one
// kept in backups/ first.
TEST(SaveAll, AWorkbookHeldAtStartIsTouchedByNoWriterUntilReleased) {
    ConfigHome home;
    const fs::path dir = home.config();
    auto s = saves_in(dir);
    project::ods::Workbook readable;
    readable.sheets.push_back(project::meta_sheet("Their show"));
    ASSERT_TRUE(project::save_ods_workbook(readable, s.project_path).has_value());
    const std::string readable_bytes = nv::test::read_file(s.project_path);
    const std::string damaged_bytes = readable_bytes.substr(0, readable_bytes.size() / 2);
    const fs::path spelled = dir / "." / "project.ods";
    const std::map<std::string, std::vector<project::CueEntry>> cues;
    const std::vector<std::pair<const char*, std::function<bool()>>> writers = {
        {"exit saves", [&] { return save_all_on_exit(s).empty(); }},
        {"setlist sheet", [&] { return project::write_setlist_sheet(s.setlist->manager, spelled, 30.0).has_value(); }},
        {"cuelist sheet", [&] { return project::write_cuelist_sheet(cues, spelled).has_value(); }},
        {"meta sheet",
         [&] {
             project::write_meta_sheet(*s.project_meta, spelled);
             return false;
         }},
        {"scripts",
         [&] {
             return workbook_script_sheet(spelled)
                 .update([](auto& scripts) {
                     scripts[1] = "print(1)";
                     return true;
                 })
                 .has_value();
         }},
        {"project import",
         [&] { return project::write_project_sheets(spelled, project::ProjectSheets{}).has_value(); }},
    };
    for (const std::string& bytes : {damaged_bytes, readable_bytes}) {
        const bool damaged = bytes == damaged_bytes;
        nv::test::write_file(s.project_path, bytes);
        project::hold_workbook(s.project_path, "cut short");
        for (const auto& [name, write] : writers) {
            log::ScopedCapture capture;
            EXPECT_FALSE(write()) << name;
            EXPECT_EQ(nv::test::read_file(s.project_path), bytes) << name << (damaged ? ", damaged" : ", readable");
        }
        EXPECT_FALSE(fs::exists(dir / "backups")) << (damaged ? "damaged" : "readable");
        log::ScopedCapture capture;
        EXPECT_EQ(save_all_on_exit(s), (std::vector<std::string>{"project.ods (setlist)", "project.ods (cuelist)"}));
        EXPECT_TRUE(capture.contains(log::Level::Error, "could not be read at start (cut short); it is kept as it is"));

        project::release_workbook(spelled);
        EXPECT_TRUE(save_project_workbook(s).empty());
        EXPECT_EQ(project::read_setlist_sheet(s.project_path, 30.0).titles, std::vector<std::string>{"Opener"});
        if (damaged) {
            ASSERT_TRUE(fs::is_directory(dir / "backups"));
            const auto kept = fs::directory_iterator(dir / "backups")->path();
            EXPECT_EQ(nv::test::read_file(kept), damaged_bytes);
            fs::remove_all(dir / "backups");
        }
    }
}

}  // namespace
}  // namespace nv::app
