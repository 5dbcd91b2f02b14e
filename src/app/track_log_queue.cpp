#include "app/track_log_queue.h"

namespace nv::app {

void TrackLogQueue::forward() {
    if (!pending) return;
    while (auto item = pending->try_recv()) {
        if (const auto* loaded = std::get_if<msg::track_log::TrackLoaded>(&*item))
            project::record_track_event(logger, loaded->title, loaded->artist, {}, loaded->deck);
    }
}

void TrackLogQueue::set_enabled(bool on) {
    if (!on && pending)
        while (pending->try_recv()) {
        }
    project::set_track_logging(logger, on);
    enabled->store(on);
}

void TrackLogQueue::flush() {
    forward();
    project::log_track_event(logger);
}

}  // namespace nv::app
