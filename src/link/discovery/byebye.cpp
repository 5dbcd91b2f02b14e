#include "link/discovery/byebye.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cerrno>
#include <expected>

#include "core/log.h"
#include "link/discovery/message.h"
#include "link/discovery/messenger.h"

namespace nv::link {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// The socket of one BYEBYE, on a runtime of its own: the goodbye may be said on any thread.
struct SendSocket {
    asio::io_context io;
    udp::socket socket{io};
};

bool set_int(udp::socket& s, int level, int name, int value) {
    return ::setsockopt(s.native_handle(), level, name, &value, sizeof value) == 0;
}

// Close-on-exec (as every Asio socket), non-blocking, sharing the port with the discovery socket.
std::expected<void, Error> open_send_socket(udp::socket& s, std::uint32_t address, std::uint16_t port) {
    boost::system::error_code ec;
    s.open(udp::v4(), ec);
    if (!ec && port != 0) s.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && address != 0) s.set_option(asio::ip::multicast::outbound_interface(asio::ip::address_v4(address)), ec);
    if (!ec) s.non_blocking(true, ec);
    if (!ec) s.bind(udp::endpoint(asio::ip::address_v4(address), port), ec);
    if (ec) return std::unexpected(os_error(ec.value()));
    return {};
}

}  // namespace

void send_byebye(const NodeId& node, std::uint16_t port, const std::vector<std::uint32_t>& interface_indexes) {
    log::info(kMessengerLog, "sending bye bye");
    SendSocket s;
    if (auto opened = open_send_socket(s.socket, 0, port); !opened) {
        log::warn(kMessengerLog, "Failed to create socket for BYEBYE: {}", opened.error().text);
        return;
    }
    if (!set_int(s.socket, SOL_SOCKET, SO_BROADCAST, 1) || !set_int(s.socket, IPPROTO_IP, IP_MULTICAST_TTL, 2)) {
        log::warn(kMessengerLog, "Failed to configure BYEBYE socket: {}", os_error(errno).text);
        return;
    }
    auto message = encode_discovery_message(node, DiscoveryMessageType::ByeBye, 0, {}, 0);
    if (!message) {
        log::warn(kMessengerLog, "Failed to encode BYEBYE message: {}", to_text(message.error()));
        return;
    }
    const udp::endpoint group(asio::ip::address_v4(kLinkGroup), port);
    auto send = [&] {
        boost::system::error_code ec;
        s.socket.send_to(asio::buffer(*message), group, 0, ec);
        if (ec) log::warn(kMessengerLog, "Failed to send BYEBYE: {}", os_error(ec.value()).text);
    };
    if (interface_indexes.empty()) send();
    for (const std::uint32_t index : interface_indexes) {
        ip_mreqn through{};
        through.imr_ifindex = static_cast<int>(index);
        if (::setsockopt(s.socket.native_handle(), IPPROTO_IP, IP_MULTICAST_IF, &through, sizeof through) != 0) {
            log::warn(kMessengerLog, "Failed to send BYEBYE: {}", os_error(errno).text);
            continue;
        }
        send();
    }
}

}  // namespace nv::link
