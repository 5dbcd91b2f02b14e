#pragma once
// The event bus: every control input (UI, OSC, Art-Net, sACN, MIDI mappings, scripts) publishes an
// EventType; one dispatcher thread hands each event to the subscriber registered for its id, one
// event at a time, in publish order. The dispatcher holds no publisher lock while a subscriber runs,
// so a subscriber may publish (the event is queued behind the current one) and nothing is lost.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/channel.h"
#include "msg/event_type.h"

namespace nv::bus {

class Mediator {
public:
    using NumericCallback = std::function<void(std::uint32_t parameter, double value)>;
    using StringCallback = std::function<void(std::uint32_t deck, std::string text)>;

    // Builds the bus and starts its dispatcher thread.
    static std::shared_ptr<Mediator> create();

    Mediator(const Mediator&) = delete;
    Mediator& operator=(const Mediator&) = delete;
    ~Mediator();

    // One callback per id and form; a later subscription replaces the earlier one.
    void subscribe_numeric(std::uint32_t id, NumericCallback callback);
    void subscribe_string(std::uint32_t id, StringCallback callback);
    // Sees every numeric event, before its subscriber.
    void set_numeric_hook(NumericCallback hook);

    // Queues the event; never waits for the dispatcher. Fails only after shutdown.
    std::expected<void, core::SendError> publish(msg::EventType event);

    // Clears the subscribers, closes the queue and joins the dispatcher (events still queued are
    // delivered to no one). Called by the destructor; safe to call twice.
    void shutdown();

    struct Subscribers;

private:
    Mediator() = default;

    std::mutex sender_mutex_;
    core::Sender<msg::EventType> sender_;
    std::shared_ptr<Subscribers> subscribers_;
    std::thread dispatcher_;
};

}  // namespace nv::bus
