#include "yrp/leader_sender.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/log.h"
#include "platform/udp.h"
#include "yrp_wire/datagrams.h"

namespace nv::yrp {

namespace asio = boost::asio;

namespace {}

void record_leader_result(LeaderSendThrottle& t, const std::optional<std::string>& error,
                          std::chrono::steady_clock::time_point now) {
    using namespace std::chrono_literals;
    std::lock_guard lock(t.mutex);
    if (error) {
        ++t.failures;
        const bool recent = now < t.last_report || now - t.last_report < 60s;
        if (t.last_error == *error && recent) {
            ++t.suppressed;
            return;
        }
        const std::string text =
            t.suppressed == 0 ? *error : fmt::format("{} ({} more since the last report)", *error, t.suppressed);
        t.last_error = *error;
        t.last_report = now;
        t.suppressed = 0;
        log::error(log::kNetworking, "Failed to send YRP leader packet: {}", text);
        return;
    }
    if (t.failures == 0) return;
    log::info(log::kNetworking, "YRP leader packet: sending again after {} failed attempts", t.failures);
    t.last_error.reset();
    t.suppressed = 0;
    t.failures = 0;
}

asio::awaitable<void> send_yrp_leader_packet(msg::cmd::SendYrpLeaderPacket args, async::UdpSocketRef socket,
                                             std::shared_ptr<LeaderSendThrottle> throttle, const core::Clock& clock) {
    auto datagram = yrp_wire::leader_datagram(args.live_deck, args.position, args.project);
    if (!datagram) {
        log::error(log::kNetworking, "Failed to serialize leader data for deck {}: {}", args.live_deck,
                   datagram.error().message);
        co_return;
    }
    auto target = platform::parse_socket_address("239.0.0.1:3650");
    if (!target) co_return;
    auto [ec, n] =
        co_await socket->async_send_to(asio::buffer(*datagram), *target, asio::as_tuple(asio::use_awaitable));
    (void)n;
    record_leader_result(*throttle, ec ? std::optional<std::string>(ec.message()) : std::nullopt, clock.now());
}

}  // namespace nv::yrp
