#include "deck/source_pair.h"

#include <algorithm>

namespace nv::deck {

void PairCell::set_sender(std::uint32_t sender) {
    auto held = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(held, pack({sender, unpack(held).player}), std::memory_order_acq_rel)) {
    }
}

void PairCell::set_player(std::uint8_t player) {
    auto held = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(held, pack({unpack(held).sender, player}), std::memory_order_acq_rel)) {
    }
}

namespace {
constexpr int kSecondBits = 24;
constexpr std::int64_t kSecondSpan = std::int64_t{1} << kSecondBits;
// A second this far ahead of the reader's clock is taken as ahead (the clock stepped back), not
// as 194 days ago.
constexpr std::int64_t kAhead = 24 * 3600;

constexpr std::uint64_t key_of(SourcePair p) { return (std::uint64_t{p.sender} << 8) | p.player; }
constexpr std::uint64_t pack(SourcePair p, std::int64_t seconds) {
    return (key_of(p) << kSecondBits) | static_cast<std::uint64_t>(seconds & (kSecondSpan - 1));
}
constexpr std::uint64_t key_in(std::uint64_t slot) { return slot >> kSecondBits; }
constexpr std::int64_t seconds_in(std::uint64_t slot) { return static_cast<std::int64_t>(slot & (kSecondSpan - 1)); }
}  // namespace

void HeardPairs::note(SourcePair pair, std::int64_t unix_seconds, std::span<const SourcePair> keep) {
    if (pair.sender == 0) return;
    const std::uint64_t key = key_of(pair);
    const std::uint64_t value = pack(pair, unix_seconds);
    const auto kept = [&](std::uint64_t slot) {
        return std::any_of(keep.begin(), keep.end(), [&](SourcePair p) { return key_of(p) == key_in(slot); });
    };
    std::atomic<std::uint64_t>* oldest = nullptr;
    std::int64_t oldest_age = -1;
    for (auto& slot : slots_) {
        const std::uint64_t held = slot.load(std::memory_order_relaxed);
        if (held == 0 || key_in(held) == key) {
            // Most events fall in a second already noted: no store then.
            if (held != value) slot.store(value, std::memory_order_relaxed);
            return;
        }
        const std::int64_t age = (unix_seconds - seconds_in(held)) & (kSecondSpan - 1);
        if (age > oldest_age && !kept(held)) oldest = &slot, oldest_age = age;
    }
    // Every slot a followed pair's: the newcomer is not kept, as no deck follows it.
    if (oldest) oldest->store(value, std::memory_order_relaxed);
}

std::optional<std::int64_t> HeardPairs::last(SourcePair pair, std::int64_t now) const {
    if (pair.sender == 0) return std::nullopt;
    const std::uint64_t key = key_of(pair);
    for (const auto& slot : slots_) {
        const std::uint64_t held = slot.load(std::memory_order_relaxed);
        if (held == 0) break;
        if (key_in(held) != key) continue;
        const std::int64_t back = (now - seconds_in(held)) & (kSecondSpan - 1);
        return back > kSecondSpan - kAhead ? now + (kSecondSpan - back) : now - back;
    }
    return std::nullopt;
}

}  // namespace nv::deck
