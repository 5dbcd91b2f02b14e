// Output stage, last part: the live deck's playhead goes into the live clock, which the timecode
// outputs (Art-Net, MTC, LTC, TCNet, web, leader packet) read at their own frame cadence. Nothing
// is emitted per processed event any more: the update rate no longer decides which frames go out.
#include <algorithm>

#include "deck/processing.h"

namespace nv::deck {

void YrpProcessor::update_live_clock() {
    auto& s = *ctx_.state;
    const auto live_raw = s.live_deck.load();
    const std::uint8_t live = (live_raw >= 1 && live_raw <= kDeckCount) ? live_raw : 0;
    const bool has_time = live != 0 && slots_[live - 1].time.has_value();
    const bool reported = has_time && live == clock_deck_ && time_reports_[live - 1] != clock_reports_;
    const bool fresh = reported || (has_time && live != clock_deck_);
    clock_deck_ = live;
    if (has_time) clock_reports_ = time_reports_[live - 1];
    ClockSample sample;
    sample.now_ns = msg::steady_ns(ctx_.clock->now());
    // A report belongs to the instant it came in: time it waited for this thread (a busy
    // machine) must not read as the deck falling behind, or as a seek.
    if (reported && time_received_ns_[live - 1] > 0)
        sample.now_ns = std::min(sample.now_ns, time_received_ns_[live - 1]);
    sample.position = s.live_time.load();
    sample.pitch = s.live_pitch.load();
    sample.frame_rate = s.frame_rate.load();
    sample.live_deck = live;
    sample.on_air = s.on_air.load() != 0;
    sample.fresh = fresh;
    sample.direction = has_time ? last_direction_[live - 1] : 0;
    s.live_clock.store(live_clock_.update(sample));
}

}  // namespace nv::deck
