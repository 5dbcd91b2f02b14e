#include "app/save_all.h"

#include <fmt/format.h>

#include "core/log.h"
#include "platform/files.h"
#include "settings/midi_mapping.h"

namespace nv::app {

namespace {

// write_file_replacing's refusal of a read-only file, as check_replaceable reports it before
// anything is written.
bool left_read_only(const std::filesystem::path& path) {
    auto allowed = platform::check_replaceable(path);
    return !allowed && allowed.error().starts_with("cannot create ");
}

}  // namespace

std::vector<std::string> save_all_on_exit(ExitSaves& s) {
    std::vector<std::string> not_saved;
    const auto failed = [&](std::string name, std::string_view error) {
        log::error(log::kApp, "Failed to save {}: {}", name, log::escape_control(error));
        not_saved.push_back(std::move(name));
    };
    const std::string project_name = s.project_path.filename().string();

    if (s.track_log) s.track_log->flush();
    // NDI output and the video-out helper are not built: nothing to stop yet.

    if (s.settings && !left_read_only(s.settings_path)) {
        std::lock_guard lock(s.settings->mutex);
        if (auto saved = s.settings->value.serialize(s.settings_path); !saved)
            failed(s.settings_path.filename().string(), saved.error());
    }

    const double fps = s.deck ? s.deck->frame_rate.load() : 30.0;
    if (s.setlist) {
        std::lock_guard lock(s.setlist->lock);
        if (auto saved = project::write_setlist_sheet(s.setlist->manager, s.project_path, fps); !saved)
            failed(project_name + " (setlist)", saved.error().message);
    }
    if (s.cuelist) {
        std::shared_lock lock(s.cuelist->lock);
        if (auto saved = project::write_cuelist_sheet(s.cuelist->manager.cues, s.project_path); !saved)
            failed(project_name + " (cuelist)", saved.error().message);
    }
    if (s.project_meta) project::write_meta_sheet(*s.project_meta, s.project_path);

    if (s.state) {
        std::lock_guard lock(s.state->mutex);
        (void)settings::save_state_file(s.state->value, s.state_path);
    }

    if (s.event_map) (void)settings::save_midi_mapping(midi::mapping_entries(*s.event_map));

    if (s.update_client) s.update_client->cleanup();
    return not_saved;
}

std::string exit_saves_line(const std::vector<std::string>& not_saved) {
    if (not_saved.empty()) return "Exit saves finished; shutting down";
    std::string names;
    for (const auto& name : not_saved) names += (names.empty() ? "" : ", ") + name;
    return fmt::format("Exit saves finished; not saved: {}; shutting down", names);
}

}  // namespace nv::app
