#include "relay/path_stats.h"

namespace nv::relay {

std::uint64_t path_clock_us(std::chrono::steady_clock::time_point now) {
    static const auto reference = std::chrono::steady_clock::now();
    if (now <= reference) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - reference).count()) /
           1000;
}

void record_timing_reply(PathStats& s, std::uint32_t echo, std::uint32_t relay_value, std::uint64_t t) {
    const std::uint32_t rtt = (tick_stamp(t) - echo) & kTickMask;
    const TimingSample sample{t, rtt};
    if (!s.has_samples || not_above(rtt, s.best.rtt) || t - s.third.t_us > kWindowUs) {
        s.best = s.second = s.third = sample;
        s.has_samples = true;
    } else {
        if (not_above(rtt, s.second.rtt)) {
            s.second = s.third = sample;
        } else if (not_above(rtt, s.third.rtt)) {
            s.third = sample;
        }
        if (t - s.best.t_us > kWindowUs) {
            s.best = s.second;
            s.second = s.third;
            s.third = sample;
            if (t - s.best.t_us > kWindowUs) {
                s.best = s.second;
                s.second = s.third;
                s.third = sample;
            }
        } else if (s.second.rtt == s.best.rtt && t - s.second.t_us > kWindowUs / 4) {
            s.second = s.third = sample;
        } else if (s.third.rtt == s.second.rtt && t - s.third.t_us > kWindowUs / 2) {
            s.third = sample;
        }
    }
    const std::uint32_t m = s.best.rtt;
    const std::uint32_t r = relay_value & kTickMask;
    // The difference as a signed 24-bit number, halved rounding down, in microseconds.
    std::int32_t d = static_cast<std::int32_t>((r - m) & kTickMask);
    if (d >= (1 << 23)) d -= (1 << 24);
    s.offset_us = static_cast<std::int64_t>(d >> 1) * 8;
    const std::uint32_t sum = (m + r) & kTickMask;
    s.delay_us = sum < (1u << 23) ? (sum / 2) * 8 : 0;
    s.has_delay = true;
}

}  // namespace nv::relay
