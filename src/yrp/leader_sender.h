#pragma once
// Leader packets: the live deck, its timecode position and the project name, sent to the YRP
// group once per timecode step. Repeated identical send failures are reported once a minute.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "async/service_args.h"
#include "core/clock.h"
#include "msg/network_command.h"

namespace nv::yrp {

struct LeaderSendThrottle {
    std::mutex mutex;
    std::chrono::steady_clock::time_point last_report;
    std::optional<std::string> last_error;
    std::uint64_t suppressed = 0;
    std::uint64_t failures = 0;
};

// Books one send outcome (nothing = success) and logs under the once-a-minute rule.
void record_leader_result(LeaderSendThrottle& throttle, const std::optional<std::string>& error,
                          std::chrono::steady_clock::time_point now);

// Runs on the real-time network thread.
boost::asio::awaitable<void> send_yrp_leader_packet(msg::cmd::SendYrpLeaderPacket args, async::UdpSocketRef socket,
                                                    std::shared_ptr<LeaderSendThrottle> throttle,
                                                    const core::Clock& clock);

}  // namespace nv::yrp
