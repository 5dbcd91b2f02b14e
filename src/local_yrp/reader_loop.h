#pragma once
// One attach's passes over the region: every changed record becomes the same YrpEvent the
// network road produces, the events ring is drained, and the region is given up when the
// sender retired it or it stayed quiet for more than 60 s.
#include <chrono>
#include <functional>
#include <stop_token>
#include <vector>

#include "core/clock.h"
#include "local_yrp/file_slots.h"
#include "local_yrp/region.h"

namespace nv::local_yrp {

inline constexpr std::chrono::seconds kQuietLimit{60};

struct ReaderOptions {
    const core::Clock* clock = nullptr;  // nullptr: the system clock
    std::chrono::milliseconds wait_timeout{500};
    CacheLocation cache;
    std::function<void()> after_wait;  // test hook, runs after each semaphore wait
    std::stop_token stop;              // the program shuts the reader down
};

enum class LoopEnd {
    Reattach,       // retired or quiet: release and open again
    ChannelClosed,  // the processing thread is gone
    Stopped,        // shutdown was asked for
};

// `slots` must hold exactly one state per deck slot of the region.
LoopEnd sdk_reader_loop(YrpRegion& region, std::vector<DeckSlotState>& slots, EventSender& events,
                        const ReaderOptions& options);

}  // namespace nv::local_yrp
