#include "midi/clock_schedule.h"

#include <algorithm>
#include <cmath>

namespace nv::midi {

std::chrono::nanoseconds clock_period(double bpm) {
    const double b = std::clamp(bpm, ClockSchedule::kMinBpm, ClockSchedule::kMaxBpm);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(60e9 / (b * 24.0)));
}

void ClockSchedule::set_tempo(double bpm) {
    if (!std::isfinite(bpm) || bpm <= 0.0) return;
    bpm_ = std::clamp(bpm, kMinBpm, kMaxBpm);
    period_ = clock_period(bpm_);
}

bool ClockSchedule::take_due(TimePoint now) {
    if (now < deadline_) return false;
    deadline_ += period_;
    if (deadline_ + period_ <= now) deadline_ = now + period_;
    return true;
}

}  // namespace nv::midi
