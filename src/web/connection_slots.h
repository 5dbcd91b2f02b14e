#pragma once
// The open connections of one web server and, when every place is taken, which one gives its place
// to a newcomer, so that idle or trickling clients cannot keep a browser out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace nv::web {

enum class SlotState {
    Waiting,    // in its TLS handshake, or waiting for (or reading) a request
    Answering,  // a request is being answered
    Session,    // a WebSocket session
};

class ConnectionSlots {
public:
    using Clock = std::chrono::steady_clock;

    // `close` ends the connection; `address` is the peer's IP address (without the port).
    std::uint64_t add(std::string address, std::function<void()> close, Clock::time_point now);
    // A new state; the time it started counts only when the state changes.
    void set_state(std::uint64_t id, SlotState state, Clock::time_point now);
    void set_closer(std::uint64_t id, std::function<void()> close);
    void remove(std::uint64_t id);
    std::size_t size() const { return slots_.size(); }

    // Below `capacity`: true. At capacity, ends one connection so that one from `address` fits:
    // first the oldest WebSocket session of the address that holds the most places beyond its share
    // (the capacity split evenly between the addresses present and the newcomer's, at least one),
    // else the connection that has waited longest in its handshake or for its request. False when
    // none may go.
    bool make_room(std::string_view address, std::size_t capacity);

    // Ends every connection.
    void close_all();

private:
    struct Slot {
        std::string address;
        SlotState state = SlotState::Waiting;
        Clock::time_point since;
        std::function<void()> close;
    };
    void evict(std::map<std::uint64_t, Slot>::iterator it);

    std::map<std::uint64_t, Slot> slots_;
    std::uint64_t next_id_ = 1;
};

}  // namespace nv::web
