#pragma once
// The live deck's playhead as a line that the timecode outputs read between updates. Every
// processing step re-anchors it: a small error is slewed out over a few frames, a seek, a start,
// a stop, a direction change or a new live deck is a jump (a new epoch). Prediction never runs
// far past the last update, so a deck that stopped or fell silent is not carried ahead. A report
// with pitch 0 is a stop at once; otherwise a stop shows as a position that stops advancing.
// Pure logic: time comes in with every sample.
#include <cstdint>
#include <optional>

#include "msg/clock_line.h"

namespace nv::deck {

// What one processing step tells the clock about the live deck.
struct ClockSample {
    std::int64_t now_ns = 0;  // steady-clock instant of the step
    double position = 0.0;    // live time in seconds
    double pitch = 1.0;  // 0: the deck stands (BPM 0 says nothing: an unanalysed track plays)
    double frame_rate = 30.0;
    std::uint8_t live_deck = 0;  // 0: no live deck
    bool on_air = false;
    // The live deck reported a position since the previous step; other steps (another deck's
    // events, mixer events) carry no news about the playhead.
    bool fresh = true;
    // The live deck's last move as processing saw it (+1, −1, 0 unknown): whether a deck that just
    // became live is playing, before the clock has seen it move.
    int direction = 0;
};

class LiveClock {
public:
    // Takes one step and returns the line the outputs read from now on.
    const msg::ClockLine& update(const ClockSample& sample);
    const msg::ClockLine& line() const { return line_; }
    // The measured time between position reports (0 before two have arrived).
    std::int64_t update_interval_ns() const { return interval_ns_; }

private:
    void jump(std::int64_t now_ns, double position, double rate);
    void freeze(std::int64_t now_ns);
    void slew(std::int64_t now_ns, double error, double rate);
    std::int64_t hold_span_ns() const;
    double frame_period_s() const;
    bool consistent_with_play(double delta, std::int64_t dt_ns, double pitch) const;

    msg::ClockLine line_{};
    bool have_report_ = false;
    std::int64_t last_report_ns_ = 0;
    double last_position_ = 0.0;
    std::int64_t unchanged_since_ns_ = 0;  // when the repeated position was first reported
    int repeats_ = 0;                      // reports in a row that repeated the last position
    std::int64_t interval_ns_ = 0;         // smoothed time between reports
};

// The first instant after `now_ns` at which frame_at(line, ·) changes, if the line moves there
// before its hold; later updates may move it.
std::optional<std::int64_t> next_frame_change_ns(const msg::ClockLine& line, std::int64_t now_ns);

}  // namespace nv::deck
