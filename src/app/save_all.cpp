#include "app/save_all.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

#include "core/log.h"
#include "platform/files.h"
#include "project/cuelist.h"
#include "project/cuelist_save.h"
#include "project/workbook_hold.h"
#include "settings/midi_mapping.h"
#include "waveform/video_out/video_out.h"

namespace nv::app {

namespace {

// write_file_replacing's refusal of a read-only file, as check_replaceable reports it before
// anything is written.
bool left_read_only(const std::filesystem::path& path) {
    auto allowed = platform::check_replaceable(path);
    return !allowed && allowed.error().starts_with("cannot create ");
}

void note_failed(std::vector<std::string>& not_saved, std::string name, std::string_view error) {
    log::error(log::kApp, "Failed to save {}: {}", name, log::escape_control(error));
    not_saved.push_back(std::move(name));
}

}  // namespace

ProjectSave save_project(const ExitSaves& s, bool changed) {
    ProjectSave out;
    auto& not_saved = out.not_saved;
    const auto failed = [&](std::string name, std::string_view error) {
        note_failed(not_saved, std::move(name), error);
    };
    const std::string project_name = s.project_path.filename().string();
    const double fps = s.deck ? s.deck->frame_rate.load() : 30.0;
    if (!s.setlist && !s.cuelist && !s.project_meta) return out;
    // A file held for the person since the start is not touched.
    if (auto cause = project::held_workbook_cause(s.project_path)) {
        if (s.setlist) failed(project_name + " (setlist)", project::held_workbook_text(s.project_path, *cause));
        if (s.cuelist) failed(project_name + " (cuelist)", project::held_workbook_text(s.project_path, *cause));
        return out;
    }
    std::shared_ptr<project::LiveWorkbook> workbook = s.workbook;
    if (!workbook) {
        workbook = std::make_shared<project::LiveWorkbook>(s.project_path, fps);
        const auto opened = workbook->open();
        // A file that is no readable ODS is replaced, as whoever chose the path asked; a damaged
        // workbook goes to backups/ first, as it may hold a project worth rescuing.
        std::error_code ec;
        if (!opened.unreadable.empty() && std::filesystem::exists(s.project_path, ec) &&
            !project::load_ods_workbook(s.project_path)) {
            log::warn(project::kSetlistLogTarget, "Existing file at {} is not a readable ODS ({}); starting a fresh workbook",
                      log::escape_control(s.project_path.string()), log::escape_control(opened.unreadable));
            if (auto moved = project::move_unreadable(s.project_path); !moved) {
                failed(project_name + " (setlist)", moved.error().message);
                failed(project_name + " (cuelist)", moved.error().message);
                return out;
            }
            workbook = std::make_shared<project::LiveWorkbook>(s.project_path, fps);
            (void)workbook->open();
        }
        changed = true;
    }
    const project::SharedLists lists{s.cuelist.get(), s.setlist.get(), s.project_meta.get(), fps};
    // A sheet read cut short stays as stored: writing back the part that was read would lose the rest.
    const auto kept_as_stored = [&](const char* sheet, bool cut) {
        if (cut) failed(project_name + " (" + sheet + ")", project::kept_as_stored_text(sheet));
    };
    if (s.setlist) {
        std::lock_guard lock(s.setlist->lock);
        kept_as_stored("setlist", s.setlist->manager.cut_on_reading);
    }
    if (s.cuelist) {
        std::shared_lock lock(s.cuelist->lock);
        kept_as_stored("cuelist", s.cuelist->manager.cut_on_reading);
    }
    out.live = workbook->save(lists, changed);
    const auto& taken = out.live.taken;
    if (s.merged && (taken.cues || taken.setlist || taken.meta || taken.scripts)) s.merged(taken);
    if (!out.live.on_disk && not_saved.empty() && !out.live.held.empty()) {
        // The hold is said once, when it is taken; each look at the held file is no new failure.
        if (s.setlist) not_saved.push_back(project_name + " (setlist)");
        if (s.cuelist) not_saved.push_back(project_name + " (cuelist)");
    } else if (!out.live.on_disk && not_saved.empty()) {
        if (s.setlist) failed(project_name + " (setlist)", out.live.not_saved);
        if (s.cuelist) failed(project_name + " (cuelist)", out.live.not_saved);
        if (s.project_meta)
            log::error("NembraViewer3::metadata", "Failed to save metadata to {}: {}",
                       log::escape_control(s.project_path.string()), log::escape_control(out.live.not_saved));
    }
    return out;
}

std::vector<std::string> save_project_workbook(const ExitSaves& s) { return save_project(s, true).not_saved; }

std::vector<std::string> save_all_on_exit(ExitSaves& s) {
    std::vector<std::string> not_saved;
    const auto failed = [&](std::string name, std::string_view error) {
        note_failed(not_saved, std::move(name), error);
    };

    if (s.track_log) s.track_log->flush();
    if (s.ndi) s.ndi->shutdown();
    // The card helper is told to stop; nothing here waits for it.
    if (s.video_out) (void)s.video_out->send_command(waveform::video_out::command::Shutdown{});

    if (s.settings && !left_read_only(s.settings_path)) {
        std::lock_guard lock(s.settings->mutex);
        if (auto saved = s.settings->value.serialize(s.settings_path); !saved)
            failed(s.settings_path.filename().string(), saved.error());
    }

    if (s.setlist || s.cuelist || s.project_meta) {
        auto saved = save_project(s, true);
        // A file that cannot be read now keeps the program's lists beside it, said where.
        if (s.workbook && !saved.live.held.empty()) {
            const auto kept = s.workbook->keep_lists_beside(
                project::SharedLists{s.cuelist.get(), s.setlist.get(), s.project_meta.get(), 30.0});
            if (!kept.empty()) log::warn(log::kApp, "The program's lists are kept in {}", log::escape_control(kept));
        }
        for (auto& name : saved.not_saved) not_saved.push_back(std::move(name));
    }
    if (s.workbook) s.workbook->keep_for_next_start();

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
