#include "app/save_all.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/log.h"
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

}  // namespace
}  // namespace nv::app
