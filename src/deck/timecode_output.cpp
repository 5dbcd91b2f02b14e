// Output stage, last part: the live time as timecode frames to MIDI, Art-Net and the web viewers,
// and the leader packet. The advance is counted in total frames since the previous step, so every
// update rate, whole-second seeks and the 29.97 labels behave alike. At most two frames go out per
// step: a jump emits only the new position, never a burst of catch-up frames.
#include <algorithm>

#include "core/saturate_cast.h"
#include "deck/frame_split.h"
#include "deck/processing.h"

namespace nv::deck {

namespace {
// Steps of 1 to this many frames keep the timecode continuous (MIDI and Art-Net follow it).
constexpr std::int64_t kMaxContinuousStep = 8;
}  // namespace

void YrpProcessor::emit_frame(std::uint8_t h, std::uint8_t m, std::uint8_t s, std::uint8_t f, bool gate) {
    const double rate = ctx_.state->frame_rate.load();
    if (gate && ctx_.midi && ctx_.midi->open()) {
        std::unique_lock lock(ctx_.midi->mutex, std::try_to_lock);
        if (lock.owns_lock())
            (void)ctx_.midi->sender.try_send(
                msg::midi_out::Timecode{h, m, s, f, core::saturate_cast<std::uint8_t>(rate)});
    }
    if (gate) send_network(msg::cmd::SendArtnetTimecode{h, m, s, f, rate});
    send_network(msg::cmd::PublishTimecode{h, m, s, f, static_cast<float>(rate)});
}

void YrpProcessor::timecode_output() {
    auto& state = *ctx_.state;
    const double t = state.live_time.load();
    const double rate = state.frame_rate.load();
    // Times before zero all read as frame 0, so a pre-roll does not repeat that frame.
    const std::int64_t total = std::max<std::int64_t>(floor_frames(t, rate), 0);
    const auto split = split_frames(total, rate);

    const std::int64_t last = ctx_.shared->last_emitted_frame.load();
    const std::int64_t advance = last < 0 ? 1 : total - last;

    const auto live = state.live_deck.load();
    if (live == tc_prev_deck_) {
        const std::int64_t d = total - tc_prev_total_frames_;
        if (d != 0) {
            tc_continuous_ = d >= 1 && d <= kMaxContinuousStep;
            tc_prev_total_frames_ = total;
        }
    } else {
        tc_continuous_ = false;
        tc_prev_deck_ = live;
        tc_prev_total_frames_ = total;
    }
    const bool gate = state.on_air.load() != 0 && tc_continuous_;

    if (advance == 2) {
        const auto before = split_frames(total - 1, rate);
        emit_frame(before.hours, before.minutes, before.seconds, before.frames, gate);
        emit_frame(split.hours, split.minutes, split.seconds, split.frames, gate);
    } else if (advance != 0) {
        emit_frame(split.hours, split.minutes, split.seconds, split.frames, gate);
        if (state.project_name_changed.load() != 0) leader_project_name_ = ctx_.project_name->read();
        send_network(msg::cmd::SendYrpLeaderPacket{live, t, leader_project_name_});
    }
    ctx_.shared->last_emitted_frame = total;
}

}  // namespace nv::deck
