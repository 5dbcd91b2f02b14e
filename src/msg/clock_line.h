#pragma once
// The live deck's playhead as one line that every timecode output reads: the position at an anchor
// instant plus speed × elapsed time. Deck processing re-anchors it on every update; the outputs
// (Art-Net, MTC, LTC, TCNet, web, leader packet) compute the frame they carry from it, so they all
// show the same frame at the same instant, between updates too.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace nv::msg {

struct ClockLine {
    std::int64_t anchor_ns = 0;    // steady-clock instant (ns since its epoch) of anchor_position
    double anchor_position = 0.0;  // timecode seconds, set-list start and offset included
    double slew_rate = 0.0;        // seconds of timecode per second from anchor_ns to slew_end_ns
    std::int64_t slew_end_ns = 0;  // where a small correction has been worked off
    double rate = 0.0;             // after slew_end_ns: the pitch while playing, 0 when stopped
    std::int64_t hold_ns = 0;      // the line stops here: no prediction runs past this instant
    double frame_rate = 30.0;
    std::uint32_t epoch = 0;       // changes on every jump (seek, start, stop, direction, live deck)
    std::uint8_t live_deck = 0;    // 0 = no live deck: outputs carry nothing new
    bool running = false;          // the deck plays (rate != 0)
    bool on_air = false;
};

inline std::int64_t steady_ns(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The playhead at `now_ns`: before the anchor it reads as the anchor, past hold_ns as at hold_ns.
inline double position_at(const ClockLine& line, std::int64_t now_ns) {
    const std::int64_t t = std::clamp(now_ns, line.anchor_ns, std::max(line.anchor_ns, line.hold_ns));
    const std::int64_t slew_end = std::clamp(line.slew_end_ns, line.anchor_ns, t);
    return line.anchor_position + line.slew_rate * 1e-9 * static_cast<double>(slew_end - line.anchor_ns) +
           line.rate * 1e-9 * static_cast<double>(t - slew_end);
}

// Whole frames since zero at `now_ns`; times before zero read as frame 0.
inline std::int64_t frame_at(const ClockLine& line, std::int64_t now_ns) {
    const double frames = std::floor(position_at(line, now_ns) * line.frame_rate);
    if (!(frames > 0.0)) return 0;
    return frames >= 9.0e18 ? static_cast<std::int64_t>(9.0e18) : static_cast<std::int64_t>(frames);
}

}  // namespace nv::msg
