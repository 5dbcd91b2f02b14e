// Output stage, first part: live-deck and Timecode B values, track publishing, beat and tempo,
// and the per-deck timecode publisher.
#include <algorithm>
#include <cmath>

#include "core/saturate_cast.h"
#include "core/utf8.h"
#include "deck/frame_split.h"
#include "deck/processing.h"

namespace nv::deck {

namespace {

constexpr std::size_t kPublishedTextChars = 128;

// First `limit` characters (code points) of UTF-8 text.
std::string first_chars(const std::string& text, std::size_t limit) {
    return std::string(core::utf8_first_chars(text, limit));
}

}  // namespace

void YrpProcessor::live_deck_values() {
    auto& s = *ctx_.state;
    const auto live = s.live_deck.load();
    if (live < 1 || live > kDeckCount) return;
    const auto& time = slots_[live - 1].time;
    if (!time) return;
    live_position_ = time->position;
    s.live_time = s.live_setlist_start.load() + time->position + s.timecode_offset.load();
    s.live_pitch = time->pitch;
    s.live_position2 = time->position2;
    s.live_beat = time->beat;
    s.live_bpm = time->bpm;
}

void YrpProcessor::timecode_b_values() {
    auto& s = *ctx_.state;
    const auto deck = s.timecode_b_deck.load();
    if (deck < 1 || deck > s.effective_deck_count() || !slots_[deck - 1].time) {
        s.timecode_b_valid = 0;
        return;
    }
    const auto& time = *slots_[deck - 1].time;
    s.timecode_b_time = s.deck_records[deck - 1].setlist_start.load() + time.position + s.timecode_offset.load();
    s.timecode_b_pitch = time.pitch;
    s.timecode_b_valid = 1;
}

void YrpProcessor::publish_track() {
    const auto live_raw = ctx_.state->live_deck.load();
    const std::uint8_t live = (live_raw >= 1 && live_raw <= kDeckCount) ? live_raw : 0;
    const DeckSlot* slot = live ? &slots_[live - 1] : nullptr;
    // Read in place: a copy per step would allocate on this thread for every long title.
    static const std::string kNone;
    const std::string& title = slot && slot->metadata ? slot->metadata->title : kNone;
    const std::string& artist = slot && slot->metadata ? slot->metadata->artist : kNone;
    const bool has_time = slot && slot->time;
    double elapsed = 0.0, remaining = 0.0;
    std::uint64_t whole_elapsed = 0, whole_remaining = 0;
    if (has_time) {
        elapsed = std::max(slot->time->position, 0.0);
        remaining = std::max(slot->time->length - slot->time->position, 0.0);
        whole_elapsed = core::saturate_cast<std::uint64_t>(elapsed);
        whole_remaining = core::saturate_cast<std::uint64_t>(remaining);
    }

    const auto now = ctx_.clock->now();
    const bool identity_changed =
        live != last_track_deck_ || title != last_track_title_ || artist != last_track_artist_;
    bool publish = identity_changed || has_time != last_track_had_time_;
    if (!publish && has_time)
        publish = whole_elapsed != last_track_elapsed_ || whole_remaining != last_track_remaining_;
    if (!publish) publish = now - last_track_publish_ >= std::chrono::seconds(2);

    if (publish) {
        msg::cmd::PublishTrack track{first_chars(title, kPublishedTextChars), first_chars(artist, kPublishedTextChars),
                                     std::nullopt, std::nullopt};
        if (has_time) {
            track.elapsed = elapsed;
            track.remaining = remaining;
        }
        send_network(std::move(track));
        last_track_publish_ = now;
        last_track_elapsed_ = whole_elapsed;
        last_track_remaining_ = whole_remaining;
        if (identity_changed) {
            last_track_deck_ = live;
            last_track_title_ = title;
            last_track_artist_ = artist;
        }
    }
    last_track_had_time_ = has_time;
}

void YrpProcessor::beat_and_tempo() {
    auto& s = *ctx_.state;
    const std::uint64_t beat = s.live_beat.load();
    const double bpm = s.live_bpm.load();
    const std::uint64_t previous = s.announced_beat.load();

    if (beat != previous && bpm > 0.0) {
        s.announced_beat = beat;
        const auto beat_f = static_cast<double>(beat);
        send_network(msg::cmd::SetLinkTempo{beat_f, bpm});
        send_network(msg::cmd::SendOsc{{"/nembra/beat", {static_cast<float>(beat_f), static_cast<float>(bpm)}}});
        send_network(msg::cmd::SendMa3Bpm{bpm});
        const auto beat_in_bar = beat >= 256 ? std::uint8_t{0} : static_cast<std::uint8_t>(beat);
        send_script(s.live_deck.load(), msg::script_event::Beat{bpm, beat_in_bar});

        const double position2 = s.live_position2.load();
        const double frac = std::fabs(position2 - std::trunc(position2));
        const std::uint32_t period = std::isinf(bpm) ? 0 : core::saturate_cast<std::uint32_t>(60'000'000.0 / bpm);
        ctx_.shared->beat_period_us = period;
        ctx_.shared->beat_at_three_quarters = std::fabs(frac - 0.75) < 0.125;
        ctx_.shared->beat_indicator = (frac < 0.125 || frac > 0.875) ? 1 : 2;
    }

    if (bpm > 0.0) send_midi(msg::midi_out::Tempo{bpm});
    if (beat != previous) send_midi(msg::midi_out::Beat{});
}

void YrpProcessor::publish_track_timecode(std::size_t k) {
    const auto& slot = slots_[k];
    if (!slot.time) return;
    const auto& s = *ctx_.state;
    const double rate = s.frame_rate.load();
    const double t =
        std::max(s.deck_records[k].setlist_start.load() + slot.time->position + s.timecode_offset.load(), 0.0);
    const std::int64_t frame = floor_frames(t, rate);
    if (frame == last_published_frame_[k]) return;
    last_published_frame_[k] = frame;
    const auto split = split_frames(frame, rate);
    msg::cmd::PublishDeck deck{static_cast<std::uint8_t>(k + 1),
                               split.hours,
                               split.minutes,
                               split.seconds,
                               split.frames,
                               static_cast<float>(rate),
                               std::max(slot.time->position, 0.0),
                               std::max(slot.time->length - slot.time->position, 0.0),
                               {},
                               {}};
    if (slot.metadata) {
        deck.title = slot.metadata->title;
        deck.artist = slot.metadata->artist;
    }
    send_network(std::move(deck));
}

}  // namespace nv::deck
