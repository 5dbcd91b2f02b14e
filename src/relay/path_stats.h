#pragma once
// Per-path timing: a windowed minimum of the round-trip time (in 8 µs ticks, 24-bit, wrapping)
// and the clock offset and delay figure derived from each timing reply of the relay.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace nv::relay {

inline constexpr std::uint32_t kTickMask = (1u << 24) - 1;
inline constexpr std::uint64_t kWindowUs = 10'000'000;

// Whole microseconds since the process-wide reference instant (taken at the first use).
std::uint64_t path_clock_us(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// floor(us / 8) mod 2^24.
inline std::uint32_t tick_stamp(std::uint64_t us) { return static_cast<std::uint32_t>((us / 8) & kTickMask); }
// a is not above b in the wrapping 24-bit order.
inline bool not_above(std::uint32_t a, std::uint32_t b) { return ((b - a) & kTickMask) < (1u << 23); }

struct TimingSample {
    std::uint64_t t_us = 0;
    std::uint32_t rtt = 0;
    bool operator==(const TimingSample&) const = default;
};

struct PathStats {
    std::int64_t offset_us = 0;
    TimingSample best, second, third;
    bool has_samples = false;
    std::uint32_t delay_us = 0;
    bool has_delay = false;

    // The minimum round-trip time the probes carry: best's, or 0 before the first reply.
    std::uint32_t current_min() const { return has_samples ? best.rtt : 0; }
};

// One timing reply arriving at path-clock time `now_us`.
void record_timing_reply(PathStats& stats, std::uint32_t echo, std::uint32_t relay_value, std::uint64_t now_us);

// The record one path shares with its probe and the relay clock.
struct SharedPathStats {
    mutable std::mutex mutex;
    PathStats stats;
};
using PathStatsRef = std::shared_ptr<SharedPathStats>;

}  // namespace nv::relay
