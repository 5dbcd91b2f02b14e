#include "local_yrp/attach.h"

#include <system_error>
#include <utility>
#include <vector>

#include "core/log.h"

namespace nv::local_yrp {

void local_yrp_attach(EventSender events, const LocalYrpOptions& options, std::stop_token stop) {
    std::vector<DeckSlotState> slots;
    bool attached_before = false;
    ReaderOptions reader = options.reader;
    reader.stop = stop;

    while (!stop.stop_requested()) {
        auto region = open_yrp_region(options.region_name);
        if (!region) {
            log::trace(kLog, "Local YRP: not attached: {}", region.error().text);
            if (!core::sleep_for(stop, options.retry_delay)) return;
            continue;
        }
        if (!attached_before)
            log::info(kLog, "Local YRP: attached to shared memory (layout v{}, {} decks)", region->layout(),
                      region->deck_slots());
        else
            log::debug(kLog, "Local YRP: re-attached");
        slots.resize(region->deck_slots());
        if (!events.send(msg::YrpEvent{msg::kLocalSourceId, msg::yrp_event::SourceSeen{"Local"}})) return;

        switch (sdk_reader_loop(*region, slots, events, reader)) {
            case LoopEnd::ChannelClosed:
            case LoopEnd::Stopped:
                return;
            case LoopEnd::Reattach:
                break;
        }
        log::debug(kLog, "Local YRP: region retired or quiet, re-attaching");
        *region = YrpRegion();  // release before the pause so a retired region can go away
        attached_before = true;
        if (!core::sleep_for(stop, options.retry_delay)) return;
    }
}

LocalYrpRuntime LocalYrpRuntime::start(const LocalYrpDeps& deps) {
    LocalYrpRuntime runtime;
    try {
        runtime.worker_ =
            core::Worker("yrp-local", [events = deps.events, options = deps.options](std::stop_token stop) mutable {
                log::set_thread_name("yrp-local");
                local_yrp_attach(std::move(events), options, std::move(stop));
            });
    } catch (const std::system_error& e) {
        log::error(kThreadLog, "Local YRP: couldn't start the reader thread: {}", e.what());
    }
    return runtime;
}

void LocalYrpRuntime::stop() {
    worker_.request_stop();
    worker_.join();
}

}  // namespace nv::local_yrp
