#include "bus/mediator.h"

#include <system_error>
#include <utility>
#include <variant>

namespace nv::bus {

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
void mediator_dispatch_loop(std::stop_token stop, core::Receiver<msg::EventType> receiver,
                            std::shared_ptr<Mediator::Subscribers> subscribers) {
    while (true) {
        auto event = receiver.recv(stop);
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
    auto channel = core::make_channel<msg::EventType>();
    runtime.mediator_->sender_ = std::move(channel.sender);
    runtime.mediator_->subscribers_ = std::make_shared<Mediator::Subscribers>();
    try {
        runtime.dispatcher_ = core::Worker(
            "event-bus", [rx = std::move(channel.receiver), subs = runtime.mediator_->subscribers_](
                             std::stop_token stop) mutable { mediator_dispatch_loop(stop, std::move(rx), subs); });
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
    std::lock_guard lock(sender_mutex_);
    return sender_.try_send(std::move(event));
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
        std::lock_guard lock(sender_mutex_);
        sender_ = core::Sender<msg::EventType>();
    }
}

}  // namespace nv::bus
