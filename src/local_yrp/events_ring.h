#pragma once
// The events ring of a layout 3 region: the last 256 deck events, read forward from a cursor of
// our own. What was overwritten or torn before we got to it is counted, never guessed.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "local_yrp/shared_words.h"
#include "yrp_wire/records_deck_event.h"

namespace nv::local_yrp {

inline constexpr std::size_t kRingHeaderSize = 64;
inline constexpr std::uint32_t kRingEntries = 256;
inline constexpr std::uint32_t kRingEntryPayload = 1024;
inline constexpr std::size_t kRingEntrySize = 16 + kRingEntryPayload;                      // 1040
inline constexpr std::size_t kRingSize = kRingHeaderSize + kRingEntries * kRingEntrySize;  // 266304
inline constexpr std::uint8_t kDeckEventKind = 4;

class EventsRingReader {
public:
    EventsRingReader() = default;  // no ring: never returns an event
    // `ring` reads from the ring header on; the cursor starts at its head.
    explicit EventsRingReader(shared::Source ring);
    // A ring laid out in memory.
    explicit EventsRingReader(std::uint8_t* ring) : EventsRingReader(shared::Source(ring)) {}

    bool present() const { return ring_.present(); }
    std::uint64_t cursor() const { return cursor_; }
    std::uint64_t lost_events() const { return lost_; }

    std::optional<yrp_wire::DeckEventPacket> next_deck_event();

private:
    shared::Source ring_;
    std::uint64_t cursor_ = 0;
    std::uint64_t lost_ = 0;  // only the reader thread touches it
};

}  // namespace nv::local_yrp
