// Output stage, second part: cues of the live track fire as playback passes over them, and the
// next cue is announced with a countdown.
#include <limits>

#include "core/log.h"
#include "core/saturate_cast.h"
#include "deck/processing.h"

namespace nv::deck {

namespace {
// Cue firing only: a position jump larger than this (or backwards) fires nothing.
constexpr double kMaxFiringStep = 1.0;
}  // namespace

void YrpProcessor::fire_cues() {
    if (!ctx_.cues) return;
    // A writer holds the lock while the cue list is edited; this step is skipped and, because the
    // previous position stays, the next one covers both.
    if (!ctx_.cues->try_lock_shared()) {
        log::debug(log::kApp, "Failed to lock cuelist manager: {}", "the lock is busy");
        return;
    }
    struct Unlock {
        CueSource& cues;
        ~Unlock() { cues.unlock_shared(); }
    } unlock{*ctx_.cues};

    const auto live = ctx_.state->live_deck.load();
    const msg::yrp_event::Metadata* meta =
        (live >= 1 && live <= kDeckCount && slots_[live - 1].metadata) ? &*slots_[live - 1].metadata : nullptr;
    if (!meta || meta->title.empty()) {
        cue_track_.reset();
        return;
    }
    const std::string& title = meta->title;
    const double now = live_position_;
    const double now_beat = ctx_.state->live_position2.load();
    const std::vector<Cue>* cues = ctx_.cues->cues_for_track(title);

    const double step = now - cue_prev_time_;
    if (cues && cue_track_ == title && step > 0.0 && step <= kMaxFiringStep) {
        const Cue* last_fired = nullptr;
        for (const auto& cue : *cues) {
            const bool fires = cue.beat_synced ? (cue_prev_position2_ <= cue.beat && cue.beat < now_beat)
                                               : (cue_prev_time_ <= cue.time && cue.time < now);
            if (!fires) continue;
            send_script(std::nullopt, msg::script_event::RunCueScript{cue.id});
            last_fired = &cue;
        }
        if (last_fired) send_deck(msg::deck_command::CueFired{last_fired->name});
    }

    cue_track_ = title;
    if (cues && ctx_.deck_commands) {
        for (const auto& cue : *cues) {
            if (!(cue.time >= now)) continue;
            const double countdown = cue.beat_synced ? (cue.beat - now_beat) * 4.0 : cue.time - now;
            if (countdown > -1.0) {
                send_deck(msg::deck_command::NextCueInfo{cue.name, core::saturate_cast<std::uint64_t>(countdown),
                                                         cue.beat_synced});
                const auto whole = core::saturate_cast<std::uint32_t>(countdown);
                const std::uint32_t count = whole == std::numeric_limits<std::uint32_t>::max() ? whole : whole + 1;
                send_network(msg::cmd::PublishCue{cue.beat_synced, count, cue.name});
            }
            break;
        }
    }
    cue_prev_time_ = now;
    cue_prev_position2_ = now_beat;
}

}  // namespace nv::deck
