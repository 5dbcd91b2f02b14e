#include "link/session/clock.h"

namespace nv::link {

LinkDuration to_duration(Micros t) {
    if (t.count() <= 0) return {};
    return LinkDuration{static_cast<std::uint64_t>(t.count() / 1'000'000),
                        static_cast<std::uint32_t>(t.count() % 1'000'000) * 1000u};
}

Micros to_micros(const LinkDuration& d) {
    constexpr std::uint64_t kMaxSecs = static_cast<std::uint64_t>(INT64_MAX / 1'000'000) - 1;
    const std::uint64_t secs = d.secs > kMaxSecs ? kMaxSecs : d.secs;
    return Micros(static_cast<std::int64_t>(secs) * 1'000'000 + d.nanos / 1000);
}

}  // namespace nv::link
