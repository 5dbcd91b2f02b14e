#pragma once
// The live state of the six viewer decks and of the show outputs derived from them. Built once at
// start-up and shared by every thread that reads or writes deck state. Scalars are atomics read and
// written as independent snapshots; the audio callback, which needs several to agree, reads the
// seqlocked `audio_clock` instead. Each title has its own reader-writer lock and nobody holds two
// of them at once.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/seqlock.h"
#include "deck/source_pair.h"
#include "msg/audio_clock.h"
#include "msg/clock_line.h"

namespace nv::deck {

inline constexpr std::size_t kDeckCount = 6;

struct DeckRecord {
    std::atomic<double> position{0.0};
    std::atomic<double> position2{0.0};
    std::atomic<double> setlist_start{0.0};
    std::atomic<double> bpm{0.0};
    std::atomic<double> length{0.0};
    PairCell pair;  // the sender and player the deck follows
    std::atomic<std::uint8_t> beat{0};
};

class DeckTitle {
public:
    std::string read() const {
        std::shared_lock lock(mutex_);
        return text_;
    }
    void write(std::string text) {
        std::unique_lock lock(mutex_);
        text_ = std::move(text);
    }
    // Stores `text` unless a reader holds the title now: then false, and the old one stays. For the
    // one writer, deck processing, which must not wait for a reader's time slice.
    bool try_write(const std::string& text) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        text_ = text;
        return true;
    }

private:
    mutable std::shared_mutex mutex_;
    std::string text_;
};

struct SharedDeckState {
    SharedDeckState();

    std::atomic<double> live_time{0.0};
    std::atomic<double> live_pitch{1.0};
    std::atomic<double> live_setlist_start{0.0};
    std::atomic<double> live_position2{0.0};
    std::atomic<std::uint64_t> live_beat{0};
    std::atomic<std::uint64_t> announced_beat{0};
    std::atomic<double> live_bpm{0.0};
    std::atomic<double> frame_rate{30.0};
    std::atomic<double> timecode_offset{0.0};
    std::atomic<double> timecode_b_time{0.0};
    std::atomic<double> timecode_b_pitch{1.0};
    std::array<std::atomic<std::uint8_t>, kDeckCount> deck_refresh_flags{};
    std::atomic<std::uint8_t> on_air{0};
    std::atomic<std::uint8_t> live_deck{0};  // changed only by exchange
    std::array<std::atomic<std::uint8_t>, 2> titles_changed{};
    std::atomic<std::uint8_t> project_name_changed{0};
    std::atomic<std::uint8_t> fader_follow_mode{0};
    std::atomic<std::uint8_t> web_view_mode{0};
    std::atomic<std::uint8_t> relay_mode{0};
    std::atomic<std::uint8_t> deck_count{4};
    std::atomic<std::uint8_t> timecode_b_deck{0};
    std::atomic<std::uint8_t> timecode_b_valid{0};
    std::array<DeckRecord, kDeckCount> deck_records;
    std::array<DeckTitle, kDeckCount> deck_titles;
    std::atomic<std::uint32_t> mixer_source_id{0};
    HeardPairs heard_pairs;

    // What the audio callback reads, as one record: refreshed by publish_audio_clock().
    core::Seqlock<msg::AudioClock> audio_clock;

    // The live deck's playhead that every timecode output reads; written only by deck processing.
    core::Seqlock<msg::ClockLine> live_clock;

    // Copies the live and Timecode B values into `audio_clock`. Never waits: a call that finds
    // another in progress leaves its values to that one, which copies again before it returns.
    void publish_audio_clock();

    // `deck_count` read as 1 when 0 and as 6 above 6: every scan over the decks stops here.
    std::uint8_t effective_deck_count() const;

    // Title of deck 1..6; empty for any other number.
    std::string title_of(std::uint32_t deck) const;

private:
    void store_audio_clock();
    std::atomic<bool> audio_clock_writing_{false};  // a publish_audio_clock() is storing
    std::atomic<bool> audio_clock_stale_{false};    // values changed since its copy began
};

}  // namespace nv::deck
