#pragma once
// Discovery sockets: IPv4 UDP sockets that tell, for each datagram, the interface it arrived on
// and the address it was sent to (IP_PKTINFO).
#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "link/discovery/message.h"
#include "link/error.h"

namespace nv::link {

struct IngressSocket {
    // Asio's handle on the one close-on-exec, non-blocking descriptor: readiness, sends, and
    // recvmsg on its native handle.
    std::shared_ptr<boost::asio::ip::udp::socket> socket;
    int family = 2;  // AF_INET
};

// Bound to `address`:`port` (host order; port 0 = ephemeral) with packet information, multicast
// loop on, multicast ttl 2 and broadcast; port 20808 style sockets (non-zero port) reuse the
// address. `pin_interface` sends through `interface_index` only (unicast and multicast).
std::expected<std::shared_ptr<IngressSocket>, Error> open_ingress_socket(boost::asio::any_io_executor ex,
                                                                         std::uint32_t address, std::uint16_t port,
                                                                         bool pin_interface,
                                                                         std::uint32_t interface_index);

// IP_UNICAST_IF; index 0 fails with "zero interface index" before any system call.
std::expected<void, Error> set_unicast_interface(boost::asio::ip::udp::socket& socket, std::uint32_t index);
// IP_MULTICAST_IF by index; only 1 to 0xFFFFFF, else "multicast interface index out of range".
std::expected<void, Error> set_multicast_interface(boost::asio::ip::udp::socket& socket, std::uint32_t index);

struct ReceivedDatagram {
    std::size_t size = 0;
    boost::asio::ip::udp::endpoint from;
    std::uint32_t destination = 0;  // host order
    std::uint32_t arrival_index = 0;
};

using DatagramBuffer = std::array<std::uint8_t, MAX_DISCOVERY_MESSAGE_SIZE>;

// One non-blocking receive. A datagram that does not fit fails "Message too long (os error 90)";
// nothing queued fails with EAGAIN's error (see would_block).
std::expected<ReceivedDatagram, Error> recv_msg(IngressSocket& socket, DatagramBuffer& buffer);
bool would_block(const Error& e);
// The datagram was longer than the buffer (and is gone).
bool truncated(const Error& e);

}  // namespace nv::link
