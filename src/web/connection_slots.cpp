#include "web/connection_slots.h"

#include <algorithm>

namespace nv::web {

std::uint64_t ConnectionSlots::add(std::string address, std::function<void()> close, Clock::time_point now) {
    slots_[next_id_] = Slot{std::move(address), SlotState::Waiting, now, std::move(close)};
    return next_id_++;
}

void ConnectionSlots::set_state(std::uint64_t id, SlotState state, Clock::time_point now) {
    auto it = slots_.find(id);
    if (it == slots_.end() || it->second.state == state) return;
    it->second.state = state;
    it->second.since = now;
}

void ConnectionSlots::set_closer(std::uint64_t id, std::function<void()> close) {
    if (auto it = slots_.find(id); it != slots_.end()) it->second.close = std::move(close);
}

void ConnectionSlots::remove(std::uint64_t id) { slots_.erase(id); }

void ConnectionSlots::evict(std::map<std::uint64_t, Slot>::iterator it) {
    // Out of the list first: the place is free at once, whenever the connection itself ends.
    auto close = std::move(it->second.close);
    slots_.erase(it);
    if (close) close();
}

bool ConnectionSlots::make_room(std::string_view address, std::size_t capacity) {
    if (slots_.size() < capacity) return true;
    std::map<std::string_view, std::size_t> held;
    for (const auto& [id, s] : slots_) ++held[s.address];
    const std::size_t addresses = held.size() + (held.contains(address) ? 0 : 1);
    const std::size_t share = std::max<std::size_t>(1, capacity / addresses);

    auto session = slots_.end();
    auto waiting = slots_.end();
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        const Slot& s = it->second;
        if (s.state == SlotState::Session) {
            const std::size_t n = held[s.address];
            if (n <= share) continue;
            // The address furthest over its share, its oldest session.
            if (session == slots_.end()) {
                session = it;
                continue;
            }
            const std::size_t best = held[session->second.address];
            if (n > best || (n == best && s.since < session->second.since)) session = it;
        } else if (s.state == SlotState::Waiting) {
            if (waiting == slots_.end() || s.since < waiting->second.since) waiting = it;
        }
    }
    if (session != slots_.end()) {
        evict(session);
        return true;
    }
    if (waiting != slots_.end()) {
        evict(waiting);
        return true;
    }
    return false;
}

void ConnectionSlots::close_all() {
    auto slots = std::move(slots_);
    slots_.clear();
    for (auto& [id, s] : slots)
        if (s.close) s.close();
}

}  // namespace nv::web
