#include "deck/shared_deck_state.h"

#include <mutex>

namespace nv::deck {

SharedDeckState::SharedDeckState() {
    for (std::size_t i = 0; i < kDeckCount; ++i) deck_records[i].pair.set_player(static_cast<std::uint8_t>(i + 1));
}

std::uint8_t SharedDeckState::effective_deck_count() const {
    const std::uint8_t n = deck_count.load();
    if (n == 0) return 1;
    return n > kDeckCount ? static_cast<std::uint8_t>(kDeckCount) : n;
}

void SharedDeckState::publish_audio_clock() {
    std::lock_guard lock(audio_clock_writer);
    msg::AudioClock c;
    c.live_time = live_time.load();
    c.live_pitch = live_pitch.load();
    c.live_deck = live_deck.load();
    c.timecode_b_time = timecode_b_time.load();
    c.timecode_b_pitch = timecode_b_pitch.load();
    c.timecode_b_valid = timecode_b_valid.load() != 0;
    c.live_beat = live_beat.load();
    c.live_bpm = live_bpm.load();
    audio_clock.store(c);
}

namespace {
constexpr std::uint64_t pack(std::uint32_t source, std::int64_t seconds) {
    return (std::uint64_t{source} << 32) | static_cast<std::uint32_t>(seconds);
}
constexpr std::uint32_t source_of(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
constexpr std::int64_t seconds_of(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }
}  // namespace

void HeardSenders::note(std::uint32_t source, std::int64_t unix_seconds) {
    if (source == 0) return;
    const std::uint64_t value = pack(source, unix_seconds);
    std::size_t victim = 0;
    std::int64_t victim_seconds = 0;
    for (std::size_t i = 0; i < kSlots; ++i) {
        const std::uint64_t held = slots_[i].load(std::memory_order_relaxed);
        if (held == 0) {
            taken_at_[i] = ++takings_;
            slots_[i].store(value, std::memory_order_relaxed);
            return;
        }
        if (source_of(held) == source) {
            // Most datagrams fall in a second already noted: no store then.
            if (held != value) slots_[i].store(value, std::memory_order_relaxed);
            return;
        }
        const std::int64_t seconds = seconds_of(held);
        if (i == 0 || seconds < victim_seconds || (seconds == victim_seconds && taken_at_[i] > taken_at_[victim])) {
            victim = i;
            victim_seconds = seconds;
        }
    }
    taken_at_[victim] = ++takings_;
    slots_[victim].store(value, std::memory_order_relaxed);
}

std::optional<std::int64_t> HeardSenders::last(std::uint32_t source) const {
    if (source == 0) return std::nullopt;
    for (const auto& slot : slots_) {
        const std::uint64_t held = slot.load(std::memory_order_relaxed);
        if (held == 0) break;
        if (source_of(held) == source) return seconds_of(held);
    }
    return std::nullopt;
}

std::string SharedDeckState::title_of(std::uint32_t deck) const {
    if (deck < 1 || deck > kDeckCount) return {};
    return deck_titles[deck - 1].read();
}

}  // namespace nv::deck
