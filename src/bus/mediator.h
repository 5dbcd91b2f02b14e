#pragma once
// The event bus: every control input (UI, OSC, Art-Net, sACN, MIDI mappings, scripts) publishes an
// EventType; one dispatcher thread hands each event to the subscriber registered for its id, one
// event at a time, in publish order. Text events (record cue, add to setlist) can be flooded by a
// peer: at most kTextLaneCapacity of them wait, further ones are dropped, so a numeric control
// event (live deck, on air, Timecode B) is always queued and waits behind a bounded backlog.
// The dispatcher holds no publisher lock while a subscriber runs, so a subscriber may publish.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "core/channel.h"
#include "core/error.h"
#include "core/worker.h"
#include "msg/event_type.h"

namespace nv::bus {

// Text events the bus holds at most while the dispatcher is busy.
inline constexpr std::size_t kTextLaneCapacity = 1024;

class Mediator {
public:
    using NumericCallback = std::function<void(std::uint32_t parameter, double value)>;
    using StringCallback = std::function<void(std::uint32_t deck, std::string text)>;

    Mediator(const Mediator&) = delete;
    Mediator& operator=(const Mediator&) = delete;
    ~Mediator();

    // One callback per id and form; a later subscription replaces the earlier one.
    void subscribe_numeric(std::uint32_t id, NumericCallback callback);
    void subscribe_string(std::uint32_t id, StringCallback callback);
    // Sees every numeric event, before its subscriber.
    void set_numeric_hook(NumericCallback hook);

    // Queues the event; never waits for the dispatcher. Fails after shutdown, and with
    // SendError::Full for a text event while kTextLaneCapacity of them wait (it is dropped).
    std::expected<void, core::SendError> publish(msg::EventType event);

    // Clears the subscribers and closes the queue; events still queued are delivered to no one.
    // Safe to call twice.
    void shutdown();

    struct Subscribers;
    struct Lanes;

private:
    friend class BusRuntime;
    Mediator() = default;

    std::shared_ptr<Lanes> lanes_;
    std::shared_ptr<Subscribers> subscribers_;
};

// The bus and its "event-bus" dispatcher thread. Handles to the Mediator may live anywhere, even
// in a subscriber: only the runtime owns the thread, and its end shuts the bus down and joins it.
class BusRuntime {
public:
    static std::expected<BusRuntime, core::Error> start();

    BusRuntime(BusRuntime&&) noexcept = default;
    BusRuntime& operator=(BusRuntime&&) noexcept = default;
    ~BusRuntime();

    const std::shared_ptr<Mediator>& mediator() const { return mediator_; }

private:
    BusRuntime() = default;

    std::shared_ptr<Mediator> mediator_;
    core::Worker dispatcher_;
};

}  // namespace nv::bus
