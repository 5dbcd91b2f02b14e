#include "local_yrp/attach.h"

#include <system_error>
#include <utility>

#include "core/log.h"

namespace nv::local_yrp {

void StopSignal::request() {
    {
        std::lock_guard lock(mutex_);
        flag_ = true;
    }
    cv_.notify_all();
}

bool StopSignal::sleep_for(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, d, [&] { return flag_.load(); });
}

void local_yrp_attach(EventSender events, const LocalYrpOptions& options, StopSignal& stop) {
    std::vector<DeckSlotState> slots;
    bool attached_before = false;
    ReaderOptions reader = options.reader;
    reader.stop = &stop.flag();

    while (!stop.requested()) {
        auto region = open_yrp_region(options.region_name);
        if (!region) {
            log::trace(kLog, "Local YRP: not attached: {}", region.error().text);
            if (stop.sleep_for(options.retry_delay)) return;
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
        if (stop.sleep_for(options.retry_delay)) return;
    }
}

LocalYrpThread::LocalYrpThread(std::shared_ptr<StopSignal> stop, std::thread thread)
    : stop_(std::move(stop)), thread_(std::move(thread)) {}

LocalYrpThread::~LocalYrpThread() { stop(); }

LocalYrpThread& LocalYrpThread::operator=(LocalYrpThread&& other) noexcept {
    if (this != &other) {
        stop();
        stop_ = std::move(other.stop_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void LocalYrpThread::stop() {
    if (stop_) stop_->request();
    if (thread_.joinable()) thread_.join();
}

LocalYrpThread start_local_yrp(EventSender events, LocalYrpOptions options) {
    auto stop = std::make_shared<StopSignal>();
    try {
        std::thread t([events = std::move(events), options = std::move(options), stop]() mutable {
            log::set_thread_name("yrp-local");
            local_yrp_attach(std::move(events), options, *stop);
        });
        return LocalYrpThread(std::move(stop), std::move(t));
    } catch (const std::system_error& e) {
        log::error(kThreadLog, "Local YRP: couldn't start the reader thread: {}", e.what());
        return {};
    }
}

}  // namespace nv::local_yrp
