#include "app/shell/cue_editor_actions.h"

#include <algorithm>
#include <cmath>
#include <shared_mutex>

#include "core/log.h"
#include "project/sheet_limits.h"
#include "settings/timecode_text.h"

namespace nv::shell::cue_editor {
namespace {

// The track and the window, when an edit may run at all.
std::optional<std::string> editable(const Ports& ports) {
    if (!ports.cue_list || !ports.cue_list->cuelist || !ports.track) return std::nullopt;
    std::string track = ports.track();
    if (track.empty() || !ports.view || !ports.view->exists()) return std::nullopt;
    return track;
}

double beat_at(const Ports& ports, double seconds) {
    return controller::beat_at_time(ports.beat_markers ? ports.beat_markers() : controller::BeatMarkers{}, seconds);
}

std::uint32_t cue_id(int id) { return static_cast<std::uint32_t>(id); }

}  // namespace

std::vector<msg::CueEntry> track_cues(const project::SharedCuelist& list, const std::string& track) {
    std::shared_lock lock(list.lock);
    const auto* stored = list.manager.cues_for_track(track);
    return stored ? *stored : std::vector<msg::CueEntry>{};
}

void refresh(const Ports& ports) {
    if (!ports.view || !ports.view->exists() || !ports.cue_list || !ports.cue_list->cuelist) return;
    const std::string track = ports.track ? ports.track() : std::string();
    const double fps = ports.view->frame_rate();
    auto cues = track_cues(*ports.cue_list->cuelist, track);
    ports.view->set_markers(controller::collect_cue_markers(cues));
    ShownRows scratch;
    ShownRows& shown = ports.shown ? *ports.shown : scratch;
    const QString title = QString::fromStdString(track);
    if (shown.track != track || shown.fps != fps || shown.cues.size() != cues.size()) {
        shown.rows = controller::build_cue_editor_rows(cues, title, fps);
    } else {
        // Texts are written only for the cues that changed since the last refill.
        for (std::size_t i = 0; i < cues.size(); ++i)
            if (!(cues[i] == shown.cues[i]))
                shown.rows[i] = controller::build_cue_editor_rows({cues[i]}, title, fps).front();
    }
    shown.track = track;
    shown.fps = fps;
    shown.cues = std::move(cues);
    ports.view->set_rows(shown.rows);
}

void add_cue(const Ports& ports, float seconds) {
    const auto track = editable(ports);
    if (!track) return;
    const double at = std::isnan(seconds) ? 0.0 : std::max(static_cast<double>(seconds), 0.0);
    const double beat = beat_at(ports, at);
    std::uint32_t id = 0;
    std::optional<std::string> refused;
    edit_cues(*ports.cue_list, [&](project::CuelistManager& list) {
        refused = list.add_refusal(*track);
        if (!refused) id = list.add_cue(*track, at, beat);
    });
    if (refused) {
        if (ports.cue_list->dialogs)
            ports.cue_list->dialogs->show_error("Cue not added", project::cue_not_added_text(*refused), [] {});
        return;
    }
    refresh(ports);
    // By the id the list gave: a 32-bit marker time need not match the stored one.
    ports.view->set_index(static_cast<int>(id));
}

void move_cue(const Ports& ports, int id, float seconds) {
    const auto track = editable(ports);
    if (!track) return;
    const double at = seconds;
    double beat = beat_at(ports, at);
    edit_cues(*ports.cue_list, [&](project::CuelistManager& list) {
        list.set_cue_time(*track, cue_id(id), at);
        if (const auto* cues = list.cues_for_track(*track)) {
            const auto it = std::find_if(cues->begin(), cues->end(),
                                         [&](const msg::CueEntry& c) { return c.id == cue_id(id); });
            if (it != cues->end() && it->beat_sync) beat = std::round(beat);
        }
        list.set_cue_beat(*track, cue_id(id), beat);
    });
    refresh(ports);
    ports.view->set_index(id);
}

float snap_time(const Ports& ports, float seconds, bool snap) {
    if (!snap) return seconds;
    return controller::snap_to_beat(ports.beat_markers ? ports.beat_markers() : controller::BeatMarkers{}, seconds);
}

void set_cue_beat(const Ports& ports, int id, const std::string& text) {
    const auto track = editable(ports);
    if (!track) return;
    // The Cue List's rule: a text that is no finite beat changes nothing, and the row shows the
    // stored beat again.
    if (const auto value = parse_beat_text(text))
        edit_cues(*ports.cue_list, [&](project::CuelistManager& list) { list.set_cue_beat(*track, cue_id(id), *value); });
    refresh(ports);
}

void set_cue_timecode(const Ports& ports, int id, const std::string& text) {
    const auto track = editable(ports);
    if (!track) return;
    const auto seconds = settings::parse_timecode_text(text, ports.view->frame_rate());
    if (!seconds)
        log::error(log::kApp, "Cue editor: bad timecode {} for cue {}", log::escape_control(text), id);
    // The beat follows the time unrounded, whatever the cue's beat sync.
    const double beat = seconds ? beat_at(ports, *seconds) : 0.0;
    // A refused text still refills everything: the row shows the stored time again.
    edit_cues(*ports.cue_list, [&](project::CuelistManager& list) {
        if (!seconds) return;
        list.set_cue_time(*track, cue_id(id), *seconds);
        list.set_cue_beat(*track, cue_id(id), beat);
    });
    refresh(ports);
}

void set_cue_beat_sync(const Ports& ports, int id, bool flag) {
    const auto track = editable(ports);
    if (!track) return;
    // Unlike the Cue List's, the decks hear of it at once.
    edit_cues(*ports.cue_list, [&](project::CuelistManager& list) { list.set_beat_sync(*track, cue_id(id), flag); });
    refresh(ports);
}

void delete_cue(const Ports& ports, int id) {
    const auto track = editable(ports);
    if (!track) return;
    shell::delete_cue(*ports.cue_list, *track, cue_id(id));
    refresh(ports);
}

void rename_cue(const Ports& ports, int id, const std::string& text) {
    const auto track = editable(ports);
    if (!track) return;
    shell::rename_cue(*ports.cue_list, *track, cue_id(id), text);
    refresh(ports);
}

void scroll_view(const Ports& ports, int id) {
    if (id < 0 || !ports.view || !ports.view->exists()) return;
    for (const auto& m : ports.view->markers())
        if (m.id == id) {
            ports.view->center_on_time(m.time);
            return;
        }
}

}  // namespace nv::shell::cue_editor
