#pragma once
// The saves after the UI loop has ended, in a fixed order: track log, outputs, settings.json, the
// setlist, cue-list and meta sheets of project.ods (in one write of the file), state.json,
// midi_mapping.json, update client. Every step runs whether or not the one before it succeeded.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ndi_output.h"
#include "app/shared_records.h"
#include "app/track_log_queue.h"
#include "app/update_client.h"
#include "deck/shared_deck_state.h"
#include "midi/midi_input.h"
#include "project/cuelist.h"
#include "project/setlist.h"
#include "project/workbook.h"
#include "project/workbook_sync.h"
#include "project/document/live_workbook.h"

namespace nv::waveform::video_out {
class VideoOut;
}

namespace nv::app {

struct ExitSaves {
    TrackLogQueue* track_log = nullptr;
    std::shared_ptr<SharedSettings> settings;
    std::filesystem::path settings_path;
    std::shared_ptr<const deck::SharedDeckState> deck;
    std::shared_ptr<project::SharedSetlist> setlist;
    std::shared_ptr<project::SharedCuelist> cuelist;
    std::shared_ptr<project::ProjectMeta> project_meta;
    std::filesystem::path project_path;
    std::shared_ptr<SharedState> state;
    std::filesystem::path state_path;
    std::shared_ptr<midi::EventMapHandle> event_map;
    UpdateClient* update_client = nullptr;
    // Told to shut down without waiting; its end is joined when the App goes.
    waveform::video_out::VideoOut* video_out = nullptr;
    // Stopped first, within about 2 s.
    NdiOutputService* ndi = nullptr;
    // Told what the lists took when someone else's save of the workbook was merged into them.
    std::function<void(const project::OutsideMerge&)> merged;
    // The workbook as a document (its versions, a hold); a save without one opens the file anew.
    std::shared_ptr<project::LiveWorkbook> workbook;
};

// Logs each failed write of settings.json and the setlist and cue-list sheets and returns those
// files by name ("settings.json", "project.ods (setlist)", ...), in save order. A sheet that was
// read cut short is not written (the stored one stays) and counts as not saved. A settings file
// the user made read-only is left alone on purpose: no message, not a failure.
std::vector<std::string> save_all_on_exit(ExitSaves& saves);

// The setlist, cue-list and meta sheets of the exit saves, in one write of the workbook: logs a
// failure and returns the sheets not saved, by name, as save_all_on_exit does. A workbook held
// because it could not be read at start is not touched.
std::vector<std::string> save_project_workbook(const ExitSaves& saves);
// The same, with what the save decided for the window: `changed` says the lists changed since the
// last save that succeeded.
struct ProjectSave {
    std::vector<std::string> not_saved;
    project::LiveSave live;
};
ProjectSave save_project(const ExitSaves& saves, bool changed);

// The line that ends the exit saves, naming the files that were not saved when there are any.
std::string exit_saves_line(const std::vector<std::string>& not_saved);

}  // namespace nv::app
