#include "net/timing_outputs.h"

#include "async/task.h"
#include "core/log.h"
#include "platform/interfaces.h"
#include "platform/udp.h"

namespace nv::net {

using boost::asio::awaitable;
using boost::asio::ip::udp;

TimingOutputs::TimingOutputs(boost::asio::any_io_executor ex, Services& services, async::UdpSocketRef send_socket)
    : ex_(std::move(ex)), services_(services), send_socket_(std::move(send_socket)) {}

bool TimingOutputs::takes(const msg::NetworkCommand& c) {
    return std::holds_alternative<msg::cmd::SendArtnetTimecode>(c) ||
           std::holds_alternative<msg::cmd::SendArtnetDmx>(c) ||
           std::holds_alternative<msg::cmd::SendYrpLeaderPacket>(c);
}

awaitable<void> TimingOutputs::carry_out(msg::NetworkCommand c) {
    if (auto* start = std::get_if<msg::cmd::StartYrpListener>(&c)) {
        set_leader_socket(*start);
        co_return;
    }
    if (auto* leader = std::get_if<msg::cmd::SendYrpLeaderPacket>(&c)) {
        // One datagram, sent in turn with the commands around it.
        if (leader_socket_) {
            auto sending = services_.send_yrp_leader_packet(std::move(*leader), leader_socket_);
            co_await std::move(sending);
        }
        co_return;
    }
    // The handler's awaitable is made on its own line: g++ 12 mis-handles temporaries in co_await.
    auto handled = services_.artnet_output(std::move(c), send_socket_);
    co_await std::move(handled);
}

void TimingOutputs::set_leader_socket(const msg::cmd::StartYrpListener& c) {
    // Leader packets go out while the listener listens or forwards (mode 1 or 2), never when it is off.
    if (c.mode == 0) {
        leader_socket_.reset();
        return;
    }
    auto bound = platform::bind_udp(ex_, "0.0.0.0", 0);
    if (!bound) {
        log::error(log::kNetworking, "Failed to bind the YRP leader socket: {}", bound.error().message());
        leader_socket_.reset();
        return;
    }
    if (c.listen_ip.size() <= 15) {
        if (auto ip = platform::parse_ipv4(c.listen_ip); ip && *ip != 0 && (*ip >> 24) != 127) {
            if (auto ec = platform::set_multicast_interface(*bound, *ip))
                log::warn(log::kNetworking, "Failed to set the YRP leader packet's multicast interface to {}: {}",
                          platform::ipv4_to_text(*ip), ec.message());
        }
    }
    leader_socket_ = std::make_shared<udp::socket>(std::move(*bound));
}

}  // namespace nv::net
