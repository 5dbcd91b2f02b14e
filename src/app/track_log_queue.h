#pragma once
// Track-log entries that deck processing queued and no writer has taken yet. The track-log writer
// is not part of this build: the queue only honours the switch (entries are dropped when logging
// is turned off) and the exit flush reports what it could not write.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "core/channel.h"
#include "deck/side_channels.h"

namespace nv::app {

struct TrackLogQueue {
    std::shared_ptr<std::atomic<bool>> enabled = std::make_shared<std::atomic<bool>>(false);
    std::optional<core::Receiver<deck::TrackLogMessage>> pending;

    // Drops every entry not yet written; returns how many.
    std::size_t discard_pending();
    // Stand-in for the writer's flush: logs once how many entries had no writer.
    void flush();
};

}  // namespace nv::app
