#include "local_yrp/events_ring.h"

#include <algorithm>
#include <atomic>

#include "local_yrp/shared_words.h"

namespace nv::local_yrp {

EventsRingReader::EventsRingReader(std::uint8_t* ring)
    : ring_(ring), cursor_(shared::load<std::uint64_t>(ring, 0, std::memory_order_acquire)) {}

std::optional<yrp::DeckEventPacket> EventsRingReader::next_deck_event() {
    if (!ring_) return std::nullopt;
    while (true) {
        const std::uint64_t head = shared::load<std::uint64_t>(ring_, 0, std::memory_order_acquire);
        if (cursor_ >= head) {
            cursor_ = head;  // a head that went backwards pulls the cursor with it
            return std::nullopt;
        }
        if (head - cursor_ > kRingEntries) {
            lost_ += head - cursor_ - kRingEntries;
            cursor_ = head - kRingEntries;
        }
        const std::uint64_t n = cursor_++;
        std::uint8_t* entry = ring_ + kRingHeaderSize + kRingEntrySize * (n % kRingEntries);
        const std::uint64_t expected = 2 * (n + 1);
        const std::uint64_t s1 = shared::load<std::uint64_t>(entry, 0, std::memory_order_acquire);
        if (s1 != expected) {
            ++lost_;
            continue;
        }
        const auto kind = shared::load<std::uint8_t>(entry, 8);
        const std::size_t length = std::min<std::size_t>(shared::load<std::uint32_t>(entry, 12), kRingEntryPayload);
        auto copy = shared::copy_words(entry + 16, length);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (shared::load<std::uint64_t>(entry, 0) != s1) {
            ++lost_;
            continue;
        }
        if (kind != kDeckEventKind) continue;
        auto packet = yrp::DeckEventPacket::deserialize(copy);
        if (!packet) continue;
        return std::move(*packet);
    }
}

}  // namespace nv::local_yrp
