#include "app/save_all.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

#include "core/log.h"
#include "platform/files.h"
#include "project/cuelist.h"
#include "project/cuelist_save.h"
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

std::vector<std::string> save_project_workbook(const ExitSaves& s) {
    std::vector<std::string> not_saved;
    const auto failed = [&](std::string name, std::string_view error) {
        note_failed(not_saved, std::move(name), error);
    };
    const std::string project_name = s.project_path.filename().string();
    const double fps = s.deck ? s.deck->frame_rate.load() : 30.0;
    // One save at a time from merge to write: two merging one outside save would take it twice.
    static std::mutex one_save;
    std::lock_guard saving(one_save);
    // A save made elsewhere (LibreOffice) since the program last read or wrote the file is merged
    // into the lists first, so this write keeps it; a file that became unreadable is not written.
    // A save landing while a large file is merged is merged too, before the write reads the file.
    project::OutsideMerge taken;
    for (int round = 0; round < 3; ++round) {
        auto merged = project::merge_outside_change(s.project_path,
                                                    {s.cuelist.get(), s.setlist.get(), s.project_meta.get(), fps});
        if (!merged) {
            if (s.setlist) failed(project_name + " (setlist)", merged.error());
            if (s.cuelist) failed(project_name + " (cuelist)", merged.error());
            return not_saved;
        }
        if (!merged->read) break;
        taken.cues |= merged->cues, taken.setlist |= merged->setlist, taken.meta |= merged->meta;
        taken.scripts |= merged->scripts;
    }
    if (s.merged && (taken.cues || taken.setlist || taken.meta || taken.scripts)) s.merged(taken);
    // The setlist, cue-list and meta sheets go into the workbook in one write. A sheet read cut
    // short stays as stored: writing back the part that was read would lose the rest.
    std::vector<project::ods::NewSheet> sheets;
    std::vector<std::string> written;
    project::WorkbookLists base;  // what this write puts in the file: the next merge's base
    const auto kept_as_stored = [&](const char* sheet) {
        failed(project_name + " (" + sheet + ")", project::kept_as_stored_text(sheet));
    };
    if (s.setlist) {
        std::lock_guard lock(s.setlist->lock);
        if (s.setlist->manager.cut_on_reading) {
            kept_as_stored("setlist");
        } else {
            sheets.push_back(project::made_sheet(project::setlist_sheet(s.setlist->manager, fps)));
            written.push_back(project_name + " (setlist)");
            base.titles = s.setlist->manager.titles;
            base.times = s.setlist->manager.times;
        }
    }
    if (s.cuelist) {
        std::shared_lock lock(s.cuelist->lock);
        if (s.cuelist->manager.cut_on_reading) {
            kept_as_stored("cuelist");
        } else {
            // Copied under the lock and made into rows as it is written, outside it.
            auto cues = std::make_shared<const msg::CueMap>(s.cuelist->manager.cues);
            base.cues = *cues;
            sheets.push_back(project::cuelist_new_sheet(std::move(cues)));
            written.push_back(project_name + " (cuelist)");
        }
    }
    if (s.project_meta) {
        std::shared_lock lock(s.project_meta->lock);
        sheets.push_back(project::made_sheet(project::meta_sheet(s.project_meta->project_name, s.project_meta->other_rows)));
        base.project_name = s.project_meta->project_name;
        base.meta_rows = s.project_meta->other_rows;
    }
    if (!sheets.empty()) {
        project::FileFingerprint file;
        if (auto saved = project::write_sheets(s.project_path, std::move(sheets), project::kSetlistLogTarget, &file);
            !saved) {
            for (auto& name : written) failed(std::move(name), saved.error().message);
            if (s.project_meta)
                log::error("NembraViewer3::metadata", "Failed to save metadata to {}: {}",
                           log::escape_control(s.project_path.string()), log::escape_control(saved.error().message));
        } else {
            project::note_workbook_written(s.project_path, std::move(base), file);
        }
    }
    return not_saved;
}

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

    for (auto& name : save_project_workbook(s)) not_saved.push_back(std::move(name));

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
