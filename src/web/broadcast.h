#pragma once
// The event broadcast of one web server: a ring of the latest events that every WebSocket session
// reads at its own pace. A session that falls more than the ring's size behind skips to the oldest
// event still held. Lives on the network runtime's single thread: no locking.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "msg/web_event.h"

namespace nv::web {

class EventBroadcast : public std::enable_shared_from_this<EventBroadcast> {
public:
    struct Item {
        msg::WebEvent event;
        // Its WebSocket frame, encoded once for every session; nothing when it cannot be encoded.
        std::optional<std::vector<std::uint8_t>> frame;
    };
    using EventRef = std::shared_ptr<const Item>;

    explicit EventBroadcast(std::size_t slots = 128) : slots_(slots) {}

    class Receiver {
    public:
        Receiver() = default;
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        Receiver(Receiver&& o) noexcept { *this = std::move(o); }
        Receiver& operator=(Receiver&& o) noexcept;
        ~Receiver() { reset(); }

        // The next event, skipping silently what was lost; nothing when none is waiting.
        std::optional<EventRef> try_next();
        bool closed() const { return !channel_ || (channel_->closed_ && cursor_ >= channel_->next_seq_); }
        // Called (on the runtime) after every send and at close.
        void on_wake(std::function<void()> fn);
        void reset();

    private:
        friend class EventBroadcast;
        std::shared_ptr<EventBroadcast> channel_;
        std::uint64_t cursor_ = 0;
        std::uint64_t id_ = 0;
    };

    // Subscribes a receiver that sees every event sent from now on.
    Receiver subscribe();
    // Discarded at once when nobody is subscribed.
    void send(msg::WebEvent event);
    // Receivers end once they have read what is left.
    void close();
    bool is_closed() const { return closed_; }
    std::size_t receivers() const { return wakers_.size(); }

private:
    void wake_all();

    std::size_t slots_;
    std::deque<EventRef> ring_;  // ring_[0] has sequence number next_seq_ - ring_.size()
    std::uint64_t next_seq_ = 0;
    bool closed_ = false;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::function<void()>> wakers_;
};

}  // namespace nv::web
