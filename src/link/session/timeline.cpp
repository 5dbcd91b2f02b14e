#include "link/session/timeline.h"

#include <algorithm>
#include <cmath>

#include "core/saturate_cast.h"

namespace nv::link {

namespace {

constexpr double kMicroBeats = 1'000'000.0;

std::int64_t to_micro_beats(double beats) { return core::saturate_cast<std::int64_t>(std::round(beats * kMicroBeats)); }

Timeline make(double beats, std::int64_t period, Micros t) {
    return Timeline{60'000'000.0 / static_cast<double>(period), to_micro_beats(beats), to_duration(t)};
}

}  // namespace

std::int64_t micros_per_beat(double bpm) {
    if (!std::isfinite(bpm)) bpm = kStartTempo;
    bpm = std::clamp(bpm, kMinTempo, kMaxTempo);
    return std::llround(60'000'000.0 / bpm);
}

double beat_at_time(const Timeline& timeline, Micros t) {
    const double period = static_cast<double>(micros_per_beat(timeline.tempo));
    const double elapsed = static_cast<double>((t - to_micros(timeline.time_origin)).count());
    return static_cast<double>(timeline.beat_origin) / kMicroBeats + elapsed / period;
}

Timeline initial_timeline() { return make(0.0, micros_per_beat(kStartTempo), Micros{0}); }

Timeline set_tempo(const Timeline& timeline, double bpm, Micros t) {
    if (!std::isfinite(bpm)) bpm = timeline.tempo;
    return make(beat_at_time(timeline, t), micros_per_beat(bpm), t);
}

Timeline force_beat_at_time(const Timeline& timeline, double beat, Micros t, double quantum) {
    if (!std::isfinite(beat) || !(quantum > 0.0)) return timeline;
    const double current = beat_at_time(timeline, t);
    const double target = beat + quantum * std::floor((current - beat) / quantum + 0.5);
    return make(target, micros_per_beat(timeline.tempo), t);
}

Timeline anchored_at(const Timeline& timeline, Micros t) {
    return make(beat_at_time(timeline, t), micros_per_beat(timeline.tempo), t);
}

}  // namespace nv::link
