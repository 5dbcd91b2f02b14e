#pragma once
// MIDI clock timing: 24 pulses per quarter note from the live tempo, on the monotonic clock.
#include <chrono>

namespace nv::midi {

using TimePoint = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::nanoseconds kDefaultClockPeriod{20'833'333};  // 120 BPM

std::chrono::nanoseconds clock_period(double bpm);

class ClockSchedule {
public:
    // Tempos outside this range are clamped: a stray value can neither flood the port nor stall it.
    static constexpr double kMinBpm = 20.0;
    static constexpr double kMaxBpm = 999.0;

    explicit ClockSchedule(TimePoint first_deadline, std::chrono::nanoseconds period = kDefaultClockPeriod)
        : deadline_(first_deadline), period_(period) {}

    // Non-finite or non-positive tempos are ignored.
    void set_tempo(double bpm);
    double tempo() const { return bpm_; }
    std::chrono::nanoseconds period() const { return period_; }
    TimePoint deadline() const { return deadline_; }
    void restart(TimePoint now) { deadline_ = now; }

    // True when a pulse is due at `now`; moves the deadline on by one period. A schedule that fell
    // more than a period behind restarts from `now` rather than sending the missed pulses in a burst.
    bool take_due(TimePoint now);

private:
    TimePoint deadline_;
    std::chrono::nanoseconds period_;
    double bpm_ = 120.0;
};

}  // namespace nv::midi
