#pragma once
// The track log on the UI thread: deck processing queues what it sees, the UI thread forwards the
// loaded tracks into the track logger, and the 10-second timer and the exit flush append them to
// track_log.jsonl.
#include <atomic>
#include <memory>
#include <optional>

#include "core/channel.h"
#include "msg/track_log.h"
#include "project/track_log.h"

namespace nv::app {

struct TrackLogQueue {
    project::TrackLogger logger;
    // Deck processing queues only while this is set.
    std::shared_ptr<std::atomic<bool>> enabled = std::make_shared<std::atomic<bool>>(false);
    std::optional<core::Receiver<msg::TrackLogMessage>> pending;

    // Moves what processing queued into the logger (loaded tracks; other items are not logged).
    void forward();
    // Applying track_logging_enabled: switching off drops everything not yet written.
    void set_enabled(bool on);
    // The timer's and the exit's flush.
    void flush();
};

}  // namespace nv::app
