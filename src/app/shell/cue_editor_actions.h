#pragma once
// What the Cue Editor's waveform and table do to the cues of the track it shows. Every edit goes
// through the Cue List's handlers (published under the write lock, every deck's rows and the Cue
// List refilled, a deleted cue's script dropped), then the editor's markers and rows are refilled
// in place from one read of the list. An editor pointed at no track, or whose window is gone,
// changes nothing. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/cue_list_actions.h"
#include "controller/cue_editor_beats.h"
#include "waveform/quick/cue_editor_retarget.h"

namespace nv::shell::cue_editor {

// The rows last shown, so a refill rebuilds only the rows of cues that changed.
struct ShownRows {
    std::string track;
    double fps = 0.0;
    std::vector<msg::CueEntry> cues;
    controller::CueList rows;
};

struct Ports {
    std::shared_ptr<const CueListPorts> cue_list;
    std::shared_ptr<waveform::quick::CueEditorView> view;
    // The title the editor shows (empty: none).
    std::function<std::string()> track;
    // The beatgrid of the editor's renderer, copied under its lock (empty without one).
    std::function<controller::BeatMarkers()> beat_markers;
    std::shared_ptr<ShownRows> shown = std::make_shared<ShownRows>();
};

// A copy of the track's cues, taken under the list's read lock (none when it has no entry).
std::vector<msg::CueEntry> track_cues(const project::SharedCuelist& list, const std::string& track);

// Refills the editor's markers and rows (when the window exists).
void refresh(const Ports& ports);

void add_cue(const Ports& ports, float seconds);
void move_cue(const Ports& ports, int id, float seconds);
float snap_time(const Ports& ports, float seconds, bool snap);
void set_cue_beat(const Ports& ports, int id, const std::string& text);
void set_cue_timecode(const Ports& ports, int id, const std::string& text);
void set_cue_beat_sync(const Ports& ports, int id, bool flag);
void delete_cue(const Ports& ports, int id);
void rename_cue(const Ports& ports, int id, const std::string& text);
// Centres the view on the cue's marker; an id that no marker has does nothing.
void scroll_view(const Ports& ports, int id);

}  // namespace nv::shell::cue_editor
