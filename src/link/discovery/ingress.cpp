#include "link/discovery/ingress.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/udp.h"

namespace nv::link {

namespace asio = boost::asio;
using asio::ip::udp;

std::expected<void, Error> set_unicast_interface(udp::socket& socket, std::uint32_t index) {
    if (index == 0) return std::unexpected(make_error(ErrorKind::InvalidInput, "zero interface index"));
    const std::uint32_t value = htonl(index);
    if (::setsockopt(socket.native_handle(), IPPROTO_IP, IP_UNICAST_IF, &value, sizeof value) != 0)
        return std::unexpected(os_error(errno));
    return {};
}

std::expected<void, Error> set_multicast_interface(udp::socket& socket, std::uint32_t index) {
    if (index == 0 || index > 0xFFFFFF)
        return std::unexpected(make_error(ErrorKind::InvalidInput, "multicast interface index out of range"));
    ip_mreqn request{};
    request.imr_ifindex = static_cast<int>(index);
    if (::setsockopt(socket.native_handle(), IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) != 0)
        return std::unexpected(os_error(errno));
    return {};
}

std::expected<std::shared_ptr<IngressSocket>, Error> open_ingress_socket(asio::any_io_executor ex,
                                                                         std::uint32_t address, std::uint16_t port,
                                                                         bool pin_interface,
                                                                         std::uint32_t interface_index) {
    platform::UdpOptions options;
    options.bind_address = asio::ip::address_v4(address);
    options.port = port;
    options.reuse_address = port != 0;
    options.broadcast = true;
    // Only the groups this socket joined, not every group some socket of the host joined.
    options.multicast_all_off = true;
    options.multicast_ttl = 2;
    options.multicast_loop = true;
    options.packet_info = true;
    auto opened = platform::open_udp(std::move(ex), options);
    if (!opened) return std::unexpected(os_error(opened.error().code.value()));
    auto socket = std::make_shared<udp::socket>(std::move(*opened));
    if (pin_interface) {
        if (auto done = set_unicast_interface(*socket, interface_index); !done) return std::unexpected(done.error());
        if (auto done = set_multicast_interface(*socket, interface_index); !done) return std::unexpected(done.error());
    }
    return std::make_shared<IngressSocket>(IngressSocket{std::move(socket), AF_INET});
}

bool would_block(const Error& e) { return e.os_code == EAGAIN || e.os_code == EWOULDBLOCK; }

bool truncated(const Error& e) { return e.os_code == EMSGSIZE; }

std::expected<ReceivedDatagram, Error> recv_msg(IngressSocket& socket, DatagramBuffer& buffer) {
    sockaddr_in from{};
    iovec data{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket.socket->native_handle(), &message, MSG_DONTWAIT);
    if (n < 0) return std::unexpected(os_error(errno));
    if (message.msg_flags & MSG_TRUNC) return std::unexpected(os_error(EMSGSIZE));
    const cmsghdr* first = CMSG_FIRSTHDR(&message);
    if (first == nullptr || first->cmsg_level != IPPROTO_IP || first->cmsg_type != IP_PKTINFO)
        return std::unexpected(make_error(ErrorKind::Other, "Failed to read PKTINFO from socket"));
    in_pktinfo info{};
    std::memcpy(&info, CMSG_DATA(first), sizeof info);
    ReceivedDatagram d;
    d.size = static_cast<std::size_t>(n);
    d.from = udp::endpoint(asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
    d.destination = ntohl(info.ipi_addr.s_addr);
    d.arrival_index = static_cast<std::uint32_t>(info.ipi_ifindex);
    return d;
}

}  // namespace nv::link
