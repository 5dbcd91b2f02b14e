#include "deck/shared_deck_state.h"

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
    // Deck processing and the live-deck subscriber both publish; the seqlock has one writer at a
    // time, and neither may wait for the other.
    audio_clock_stale_.store(true);
    while (audio_clock_stale_.load()) {
        if (audio_clock_writing_.exchange(true)) return;  // the one storing sees the stale flag after
        audio_clock_stale_.exchange(false);
        store_audio_clock();
        audio_clock_writing_.store(false);
    }
}

void SharedDeckState::store_audio_clock() {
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

std::string SharedDeckState::title_of(std::uint32_t deck) const {
    if (deck < 1 || deck > kDeckCount) return {};
    return deck_titles[deck - 1].read();
}

}  // namespace nv::deck
