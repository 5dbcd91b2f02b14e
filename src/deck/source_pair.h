#pragma once
// What a deck follows, a sender and one of its players, and when each such pair was last heard.
// Both are single atomic words: a reader never meets half of one pick and half of another, nor one
// pair's time under another pair's name.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace nv::deck {

struct SourcePair {
    std::uint32_t sender = 0;  // 0: none
    std::uint8_t player = 0;
    bool operator==(const SourcePair&) const = default;
};

// A deck's pair as one word, written by the pickers and read by deck processing and the windows.
class PairCell {
public:
    SourcePair load(std::memory_order order = std::memory_order_acquire) const { return unpack(word_.load(order)); }
    void store(SourcePair pair, std::memory_order order = std::memory_order_release) { word_.store(pack(pair), order); }
    // One half changed, the other kept as it is at that moment.
    void set_sender(std::uint32_t sender);
    void set_player(std::uint8_t player);

private:
    static constexpr std::uint64_t pack(SourcePair p) { return (std::uint64_t{p.sender} << 8) | p.player; }
    static constexpr SourcePair unpack(std::uint64_t w) {
        return {static_cast<std::uint32_t>(w >> 8), static_cast<std::uint8_t>(w)};
    }
    std::atomic<std::uint64_t> word_{0};
};

// When each (sender, player) was last heard, to the second: deck processing notes every event
// that names a player, the windows read it to say which decks hear nothing. One writer. A slot
// holds the pair and the second modulo 2^24 (194 days) in one word; the reader places that
// second next to its own clock.
class HeardPairs {
public:
    static constexpr std::size_t kSlots = 32;
    // `unix_seconds`: the wall-clock second the pair was heard; sender 0 is none. With every slot
    // taken, the pair heard longest ago that is not in `keep` (the pairs decks follow) gives its
    // slot up.
    void note(SourcePair pair, std::int64_t unix_seconds, std::span<const SourcePair> keep = {});
    // The second the pair was last heard as seen at `now`, none while it has not been heard since
    // the start.
    std::optional<std::int64_t> last(SourcePair pair, std::int64_t now) const;

private:
    std::array<std::atomic<std::uint64_t>, kSlots> slots_{};
};

}  // namespace nv::deck
