#include "local_yrp/events_ring.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

namespace nv::local_yrp {

EventsRingReader::EventsRingReader(shared::Source ring) : ring_(ring) {
    cursor_ = ring_.load<std::uint64_t>(0).value_or(0);
    std::atomic_thread_fence(std::memory_order_acquire);
}

// A read that fails means the sender shrank the region: the drain ends, nothing is counted as
// lost, and the next pass lets the region go.
std::optional<yrp_wire::DeckEventPacket> EventsRingReader::next_deck_event() {
    if (!ring_.present()) return std::nullopt;
    while (true) {
        const auto head_read = ring_.load<std::uint64_t>(0);
        if (!head_read) return std::nullopt;
        std::atomic_thread_fence(std::memory_order_acquire);
        const std::uint64_t head = *head_read;
        if (cursor_ >= head) {
            cursor_ = head;  // a head that went backwards pulls the cursor with it
            return std::nullopt;
        }
        if (head - cursor_ > kRingEntries) {
            lost_ += head - cursor_ - kRingEntries;
            cursor_ = head - kRingEntries;
        }
        const std::uint64_t n = cursor_++;
        const shared::Source entry = ring_.at(kRingHeaderSize + kRingEntrySize * (n % kRingEntries));
        const std::uint64_t expected = 2 * (n + 1);
        const auto s1 = entry.load<std::uint64_t>(0);
        if (!s1) return std::nullopt;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (*s1 != expected) {
            ++lost_;
            continue;
        }
        // Kind, length and the whole payload room in one read; a torn length is caught below.
        std::uint8_t body[8 + kRingEntryPayload];
        if (!entry.read(8, body, sizeof body)) return std::nullopt;
        const std::uint8_t kind = body[0];
        std::uint32_t length_field = 0;
        std::memcpy(&length_field, body + 4, 4);
        const std::size_t length = std::min<std::size_t>(length_field, kRingEntryPayload);
        std::atomic_thread_fence(std::memory_order_acquire);
        const auto s2 = entry.load<std::uint64_t>(0);
        if (!s2) return std::nullopt;
        if (*s2 != *s1) {
            ++lost_;
            continue;
        }
        if (kind != kDeckEventKind) continue;
        auto packet = yrp_wire::DeckEventPacket::deserialize(std::span<const std::uint8_t>(body + 8, length));
        if (!packet) continue;
        return std::move(*packet);
    }
}

}  // namespace nv::local_yrp
