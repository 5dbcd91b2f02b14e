#pragma once
// Fixed-period tick that fires at once on start and never catches up in a burst: a tick taken
// late sets the next one a full period after the moment it really ran.
#include <chrono>

namespace nv::showctl::tcnet {

class Ticker {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    explicit Ticker(Duration period) : period_(period) {}

    void start(TimePoint now) { next_ = now; }
    bool due(TimePoint now) const { return now >= next_; }
    TimePoint next() const { return next_; }

    // Call when the tick has run at `now`. Small scheduling jitter keeps the grid; lateness beyond a
    // tenth of the period moves the grid.
    void fired(TimePoint now) {
        const TimePoint on_grid = next_ + period_;
        next_ = now - next_ > period_ / 10 ? now + period_ : on_grid;
    }

private:
    Duration period_;
    TimePoint next_{};
};

}  // namespace nv::showctl::tcnet
