#pragma once
// Measuring another session's clock: five pings 20 ms apart to a peer's measurement endpoint;
// each pong gives the peer's ghost time against the midpoint of our send and receive host
// times. The offset (their ghost minus our host) is the median of the pongs that came back
// within 50 ms, and there is no result with fewer than three.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <span>

#include "link/session/clock.h"
#include "link/session/types.h"

namespace nv::link {

inline constexpr int kPingCount = 5;
inline constexpr Micros kPingInterval{20'000};
inline constexpr Micros kMaxRoundTrip{50'000};
inline constexpr std::size_t kMinSamples = 3;
// About 146,000 years: ghost times beyond it are no samples.
inline constexpr Micros kMaxGhostTime{std::int64_t{1} << 62};

struct PongSample {
    Micros sent{0};      // our host time in the ping, echoed
    Micros received{0};  // our host time when the pong came
    Micros ghost{0};     // the responder's ghost time
};

// The median offset of the samples with a round trip under the limit and a ghost time within
// ±kMaxGhostTime; none with fewer than three.
std::optional<Micros> median_offset(std::span<const PongSample> samples);

// Pings `peer` from a socket of its own and returns the offset, or none (pongs of a session
// other than `session` are dropped).
boost::asio::awaitable<std::optional<Micros>> measure_peer(Endpoint4 peer, SessionId session, HostClock clock);

}  // namespace nv::link
