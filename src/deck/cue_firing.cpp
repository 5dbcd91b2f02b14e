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
    // The published list: an edit in progress never holds this step up.
    const auto index = ctx_.cues->cues();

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
    const std::vector<msg::CueEntry>* cues = nullptr;
    if (index) {
        if (const auto it = index->find(title); it != index->end()) cues = &it->second;
    }

    const double step = now - cue_prev_time_;
    if (cues && cue_track_ == title && step > 0.0 && step <= kMaxFiringStep) {
        const msg::CueEntry* last_fired = nullptr;
        for (const auto& cue : *cues) {
            const bool fires = cue.beat_sync ? (cue_prev_position2_ <= cue.beatgrid && cue.beatgrid < now_beat)
                                             : (cue_prev_time_ <= cue.time && cue.time < now);
            if (!fires) continue;
            send_script(std::nullopt, msg::script_event::RunCueScript{cue.id});
            last_fired = &cue;
        }
        if (last_fired) send_deck(msg::deck_command::CueFired{last_fired->label});
    }

    const bool new_track = cue_track_ != title;
    cue_track_ = title;
    bool announced = false;
    if (cues && ctx_.deck_commands) {
        for (const auto& cue : *cues) {
            if (!(cue.time >= now)) continue;
            const double countdown = cue.beat_sync ? (cue.beatgrid - now_beat) * 4.0 : cue.time - now;
            if (countdown > -1.0) {
                send_deck(msg::deck_command::NextCueInfo{cue.label, core::saturate_cast<std::uint64_t>(countdown),
                                                         cue.beat_sync});
                const auto whole = core::saturate_cast<std::uint32_t>(countdown);
                const std::uint32_t count = whole == std::numeric_limits<std::uint32_t>::max() ? whole : whole + 1;
                send_network(msg::cmd::PublishCue{cue.beat_sync, count, cue.label});
                announced = true;
            }
            break;
        }
    }
    // A new live track with no cue ahead: the display must not keep the last track's next cue.
    if (new_track && !announced && ctx_.deck_commands) send_deck(msg::deck_command::NextCueInfo{"", msg::deck_command::NextCueInfo::kNoCueAhead, false});
    cue_prev_time_ = now;
    cue_prev_position2_ = now_beat;
}

}  // namespace nv::deck
