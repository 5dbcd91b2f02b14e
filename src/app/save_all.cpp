#include "app/save_all.h"

#include "core/log.h"
#include "settings/midi_mapping.h"

namespace nv::app {

void save_all_on_exit(ExitSaves& s) {
    if (s.track_log) s.track_log->flush();
    // NDI output and the video-out helper are not built: nothing to stop yet.

    if (s.settings) {
        std::lock_guard lock(s.settings->mutex);
        (void)s.settings->value.serialize(s.settings_path);
    }

    const double fps = s.deck ? s.deck->frame_rate.load() : 30.0;
    if (s.setlist) {
        std::lock_guard lock(s.setlist->lock);
        (void)project::write_setlist_sheet(s.setlist->manager, s.project_path, fps);
    }
    if (s.cuelist) {
        std::shared_lock lock(s.cuelist->lock);
        (void)project::write_cuelist_sheet(s.cuelist->manager.cues, s.project_path);
    }
    if (s.project_meta) project::write_meta_sheet(*s.project_meta, s.project_path);

    if (s.state) {
        std::lock_guard lock(s.state->mutex);
        (void)settings::save_state_file(s.state->value, s.state_path);
    }

    if (s.event_map) (void)settings::save_midi_mapping(midi::mapping_entries(*s.event_map));

    if (s.update_client) s.update_client->cleanup();
}

}  // namespace nv::app
