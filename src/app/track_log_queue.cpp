#include "app/track_log_queue.h"

#include "core/log.h"

namespace nv::app {

std::size_t TrackLogQueue::discard_pending() {
    std::size_t n = 0;
    if (!pending) return 0;
    while (pending->try_recv()) ++n;
    return n;
}

void TrackLogQueue::flush() {
    // STUB: the track-log writer (track_log.jsonl) is not built yet.
    if (const auto n = discard_pending(); n > 0)
        log::warn(log::kApp, "Track log writer not available; {} entries not written", n);
}

}  // namespace nv::app
