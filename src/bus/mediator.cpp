#include "bus/mediator.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "core/log.h"

namespace nv::bus {

struct Mediator::Lanes {
    std::mutex mutex;
    std::condition_variable_any ready;
    std::deque<msg::EventType> queue;  // both forms, in publish order
    std::size_t texts = 0;             // text events in `queue`, at most kTextLaneCapacity
    bool closed = false;
    std::size_t dropped = 0;  // since the last warning
    std::optional<std::chrono::steady_clock::time_point> last_warning;

    // The next event in publish order; empty once closed or stopped.
    std::optional<msg::EventType> take(std::stop_token stop) {
        std::unique_lock lock(mutex);
        ready.wait(lock, stop, [&] { return closed || !queue.empty(); });
        if (stop.stop_requested() || closed) return std::nullopt;
        msg::EventType event = std::move(queue.front());
        queue.pop_front();
        if (std::holds_alternative<msg::StringEvent>(event)) --texts;
        return event;
    }
};

struct Mediator::Subscribers {
    std::shared_mutex numeric_mutex;
    std::unordered_map<std::uint32_t, std::shared_ptr<const NumericCallback>> numeric;
    std::shared_ptr<const NumericCallback> hook;
    std::shared_mutex string_mutex;
    std::unordered_map<std::uint32_t, std::shared_ptr<const StringCallback>> string;
};

namespace {

// Callbacks are copied out under the read lock and run without it, so a subscriber may publish or
// even subscribe; a replaced callback stays alive until its running call returns.
void mediator_dispatch_loop(std::stop_token stop, std::shared_ptr<Mediator::Lanes> lanes,
                            std::shared_ptr<Mediator::Subscribers> subscribers) {
    while (true) {
        auto event = lanes->take(stop);
        if (!event) return;
        if (auto* numeric = std::get_if<msg::NumericEvent>(&*event)) {
            std::shared_ptr<const Mediator::NumericCallback> hook;
            std::shared_ptr<const Mediator::NumericCallback> callback;
            {
                std::shared_lock lock(subscribers->numeric_mutex);
                hook = subscribers->hook;
                if (auto it = subscribers->numeric.find(numeric->id); it != subscribers->numeric.end())
                    callback = it->second;
            }
            if (hook) (*hook)(numeric->parameter, numeric->value);
            if (callback) (*callback)(numeric->parameter, numeric->value);
        } else {
            auto& text_event = std::get<msg::StringEvent>(*event);
            std::shared_ptr<const Mediator::StringCallback> callback;
            {
                std::shared_lock lock(subscribers->string_mutex);
                if (auto it = subscribers->string.find(text_event.id); it != subscribers->string.end())
                    callback = it->second;
            }
            if (callback) (*callback)(text_event.deck, std::move(text_event.text));
        }
    }
}

}  // namespace

std::expected<BusRuntime, core::Error> BusRuntime::start() {
    BusRuntime runtime;
    runtime.mediator_ = std::shared_ptr<Mediator>(new Mediator());
    runtime.mediator_->lanes_ = std::make_shared<Mediator::Lanes>();
    runtime.mediator_->subscribers_ = std::make_shared<Mediator::Subscribers>();
    try {
        runtime.dispatcher_ =
            core::Worker("event-bus", [lanes = runtime.mediator_->lanes_, subs = runtime.mediator_->subscribers_](
                                          std::stop_token stop) mutable { mediator_dispatch_loop(stop, lanes, subs); });
    } catch (const std::system_error& e) {
        return std::unexpected(core::Error{std::string("could not start the event bus thread: ") + e.what()});
    }
    return runtime;
}

BusRuntime::~BusRuntime() {
    if (mediator_) mediator_->shutdown();
    // The dispatcher's worker joins as the member goes.
}

Mediator::~Mediator() { shutdown(); }

void Mediator::subscribe_numeric(std::uint32_t id, NumericCallback callback) {
    auto entry = std::make_shared<const NumericCallback>(std::move(callback));
    std::unique_lock lock(subscribers_->numeric_mutex);
    subscribers_->numeric.insert_or_assign(id, std::move(entry));
}

void Mediator::subscribe_string(std::uint32_t id, StringCallback callback) {
    auto entry = std::make_shared<const StringCallback>(std::move(callback));
    std::unique_lock lock(subscribers_->string_mutex);
    subscribers_->string.insert_or_assign(id, std::move(entry));
}

void Mediator::set_numeric_hook(NumericCallback hook) {
    auto entry = std::make_shared<const NumericCallback>(std::move(hook));
    std::unique_lock lock(subscribers_->numeric_mutex);
    subscribers_->hook = std::move(entry);
}

std::expected<void, core::SendError> Mediator::publish(msg::EventType event) {
    bool refused = false;
    std::size_t report = 0;
    {
        std::lock_guard lock(lanes_->mutex);
        if (lanes_->closed) return std::unexpected(core::SendError::Disconnected);
        const bool text = std::holds_alternative<msg::StringEvent>(event);
        if (!text || lanes_->texts < kTextLaneCapacity) {
            lanes_->texts += text ? 1 : 0;
            lanes_->queue.push_back(std::move(event));
        } else {
            // One warning a second at most: the flood that fills the lane would flood the log too.
            refused = true;
            ++lanes_->dropped;
            const auto now = std::chrono::steady_clock::now();
            if (!lanes_->last_warning || now - *lanes_->last_warning >= std::chrono::seconds(1)) {
                lanes_->last_warning = now;
                report = std::exchange(lanes_->dropped, 0);
            }
        }
    }
    if (!refused) {
        lanes_->ready.notify_one();
        return {};
    }
    if (report != 0) log::warn(log::kApp, "Event bus text queue is full, dropped {} events", report);
    return std::unexpected(core::SendError::Full);
}

void Mediator::shutdown() {
    {
        std::unique_lock lock(subscribers_->numeric_mutex);
        subscribers_->numeric.clear();
        subscribers_->hook.reset();
    }
    {
        std::unique_lock lock(subscribers_->string_mutex);
        subscribers_->string.clear();
    }
    {
        // Events still queued go to no one.
        std::lock_guard lock(lanes_->mutex);
        lanes_->closed = true;
        lanes_->queue.clear();
        lanes_->texts = 0;
    }
    lanes_->ready.notify_all();
}

}  // namespace nv::bus
