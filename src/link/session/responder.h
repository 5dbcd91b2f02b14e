#pragma once
// The measurement responder: each well-formed ping gets one pong with our session, our ghost
// time and the ping's entries, at most 100 a second for each source; anything else (too long,
// another header, a pong, broken entries, a pong that would not fit) is dropped.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "link/session/clock.h"

namespace nv::link {

inline constexpr int kMaxPongsPerSecond = 100;
inline constexpr std::size_t kMaxTrackedSources = 1024;

// Answers allowed per source in each one-second window.
class PongRateLimit {
public:
    bool allow(const boost::asio::ip::udp::endpoint& source, Micros now);

private:
    struct Window {
        Micros start{0};
        int count = 0;
    };
    std::map<boost::asio::ip::udp::endpoint, Window> windows_;
};

struct Responder {
    std::shared_ptr<const SessionClockCell> session;
    HostClock clock;
    PongRateLimit limit;

    // The pong for `datagram` from `source`, or none.
    std::optional<std::vector<std::uint8_t>> answer(std::span<const std::uint8_t> datagram,
                                                    const boost::asio::ip::udp::endpoint& source);
};

// Answers on `socket` until it is closed or the task is cancelled.
boost::asio::awaitable<void> run_responder(std::shared_ptr<boost::asio::ip::udp::socket> socket, Responder responder);

}  // namespace nv::link
