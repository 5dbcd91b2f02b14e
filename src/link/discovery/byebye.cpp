#include "link/discovery/byebye.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cerrno>

#include "core/log.h"
#include "link/discovery/message.h"
#include "link/discovery/messenger.h"
#include "platform/udp.h"

namespace nv::link {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr int kByeByeTtl = 2;

}  // namespace

void send_byebye(const NodeId& node, std::uint16_t port, const std::vector<std::uint32_t>& interface_indexes) {
    log::info(kMessengerLog, "sending bye bye");
    // A runtime of its own: the goodbye may be said on any thread. Close-on-exec, non-blocking,
    // sharing the port with the discovery socket.
    asio::io_context io;
    auto opened = platform::open_udp(io.get_executor(), {.port = port,
                                                         .reuse_address = port != 0,
                                                         .broadcast = true,
                                                         .multicast_ttl = kByeByeTtl});
    if (!opened) {
        const auto step = opened.error().step;
        const std::string text = os_error(opened.error().code.value()).text;
        if (step == platform::UdpStep::Broadcast || step == platform::UdpStep::Ttl)
            log::warn(kMessengerLog, "Failed to configure BYEBYE socket: {}", text);
        else
            log::warn(kMessengerLog, "Failed to create socket for BYEBYE: {}", text);
        return;
    }
    udp::socket& socket = *opened;
    auto message = encode_discovery_message(node, DiscoveryMessageType::ByeBye, 0, {}, 0);
    if (!message) {
        log::warn(kMessengerLog, "Failed to encode BYEBYE message: {}", to_text(message.error()));
        return;
    }
    const udp::endpoint group(asio::ip::address_v4(kLinkGroup), port);
    auto send = [&] {
        boost::system::error_code ec;
        socket.send_to(asio::buffer(*message), group, 0, ec);
        if (ec) log::warn(kMessengerLog, "Failed to send BYEBYE: {}", os_error(ec.value()).text);
    };
    if (interface_indexes.empty()) send();
    for (const std::uint32_t index : interface_indexes) {
        ip_mreqn through{};
        through.imr_ifindex = static_cast<int>(index);
        if (::setsockopt(socket.native_handle(), IPPROTO_IP, IP_MULTICAST_IF, &through, sizeof through) != 0) {
            log::warn(kMessengerLog, "Failed to send BYEBYE: {}", os_error(errno).text);
            continue;
        }
        send();
    }
}

}  // namespace nv::link
