#include "platform/udp.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/multicast.hpp>
#include <cerrno>
#include <charconv>

#include "platform/interfaces.h"

namespace nv::platform {

namespace asio = boost::asio;

std::expected<udp::endpoint, std::string> parse_socket_address(std::string_view text) {
    const auto fail = [] { return std::unexpected(std::string(kInvalidSocketAddress)); };
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || text.find('\0') != std::string_view::npos) return fail();
    const std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    if (port_text.empty() || port_text.size() > 5) return fail();
    unsigned port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535) return fail();
    boost::system::error_code aec;
    asio::ip::address address;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        auto v6 = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), aec);
        if (aec) return fail();
        address = v6;
    } else {
        // Strict dotted quad through the one IPv4 parser: four decimal parts, no other forms.
        auto v4 = parse_ipv4(host);
        if (!v4) return fail();
        address = asio::ip::address_v4(*v4);
    }
    return udp::endpoint(address, static_cast<std::uint16_t>(port));
}

std::expected<udp::endpoint, std::string> parse_target(std::string_view host, std::uint16_t port) {
    std::string text(host);
    text += ':';
    text += std::to_string(port);
    return parse_socket_address(text);
}

std::string endpoint_text(const udp::endpoint& ep) {
    const auto port = std::to_string(ep.port());
    if (ep.address().is_v6()) return "[" + ep.address().to_string() + "]:" + port;
    return ep.address().to_string() + ":" + port;
}

namespace {

boost::system::error_code last_error() { return {errno, boost::system::system_category()}; }

template <class T>
bool set_int_option(int fd, int level, int name, T value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// Sets the options in UdpOptions order and binds; the first failure names its step.
std::optional<UdpOpenError> configure(int fd, const UdpOptions& o) {
    const auto fail = [](UdpStep step) { return UdpOpenError{step, last_error()}; };
    if (o.reuse_address && !set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1)) return fail(UdpStep::Reuse);
    if (o.broadcast && !set_int_option(fd, SOL_SOCKET, SO_BROADCAST, 1)) return fail(UdpStep::Broadcast);
    if (o.multicast_all_off && !set_int_option(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0)) return fail(UdpStep::MulticastAll);
    if (o.multicast_interface) {
        in_addr address{};
        address.s_addr = htonl(*o.multicast_interface);
        if (!set_int_option(fd, IPPROTO_IP, IP_MULTICAST_IF, address)) return fail(UdpStep::MulticastInterface);
    }
    if (o.multicast_ttl && !set_int_option(fd, IPPROTO_IP, IP_MULTICAST_TTL, *o.multicast_ttl))
        return fail(UdpStep::Ttl);
    if (o.multicast_loop && !set_int_option(fd, IPPROTO_IP, IP_MULTICAST_LOOP, *o.multicast_loop ? 1 : 0))
        return fail(UdpStep::Loop);
    if (o.packet_info && !set_int_option(fd, IPPROTO_IP, IP_PKTINFO, 1)) return fail(UdpStep::PacketInfo);
    if (o.receive_timestamps && !set_int_option(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1)) return fail(UdpStep::Timestamps);
    if (o.bind) {
        const udp::endpoint at(o.bind_address, o.port);
        if (::bind(fd, at.data(), static_cast<socklen_t>(at.size())) != 0) return fail(UdpStep::Bind);
    }
    return std::nullopt;
}

}  // namespace

std::expected<udp::socket, UdpOpenError> open_udp(asio::any_io_executor ex, const UdpOptions& options) {
    const udp protocol = options.bind_address.is_v6() ? udp::v6() : udp::v4();
    const int fd = ::socket(protocol.family(), SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(UdpOpenError{UdpStep::Open, last_error()});
    if (auto error = configure(fd, options)) {
        ::close(fd);
        return std::unexpected(*error);
    }
    udp::socket socket(ex);
    boost::system::error_code ec;
    socket.assign(protocol, fd, ec);
    if (ec) {
        ::close(fd);
        return std::unexpected(UdpOpenError{UdpStep::Open, ec});
    }
    return socket;
}

std::expected<udp::socket, boost::system::error_code> bind_udp(asio::any_io_executor ex, const std::string& address,
                                                               std::uint16_t port, bool reuse_address) {
    const auto parsed = parse_ipv4(address);
    if (!parsed) return std::unexpected(make_error_code(asio::error::invalid_argument));
    auto opened =
        open_udp(ex, {.bind_address = asio::ip::address_v4(*parsed), .port = port, .reuse_address = reuse_address});
    if (!opened) return std::unexpected(opened.error().code);
    return std::move(*opened);
}

boost::system::error_code enable_broadcast(udp::socket& socket) {
    boost::system::error_code ec;
    socket.set_option(asio::socket_base::broadcast(true), ec);
    return ec;
}

boost::system::error_code set_multicast_interface(udp::socket& socket, std::uint32_t interface_address) {
    boost::system::error_code ec;
    socket.set_option(asio::ip::multicast::outbound_interface(asio::ip::address_v4(interface_address)), ec);
    return ec;
}

boost::system::error_code join_multicast(udp::socket& socket, std::uint32_t group, std::uint32_t interface_address) {
    boost::system::error_code ec;
    socket.set_option(
        asio::ip::multicast::join_group(asio::ip::address_v4(group), asio::ip::address_v4(interface_address)), ec);
    return ec;
}

boost::system::error_code join_multicast_on(udp::socket& socket, std::uint32_t group,
                                            const std::vector<std::uint32_t>& interface_addresses) {
    boost::system::error_code last = boost::system::error_code(EADDRNOTAVAIL, boost::system::system_category());
    for (auto address : interface_addresses) {
        auto ec = join_multicast(socket, group, address);
        if (!ec) return {};
        last = ec;
    }
    return last;
}

std::vector<std::uint32_t> multicast_interface_addresses() {
    std::vector<std::uint32_t> out;
    auto list = platform::list_ipv4_interfaces();
    if (!list) return out;
    for (const auto& i : *list)
        if (i.up && i.multicast) out.push_back(i.address);
    return out;
}

}  // namespace nv::platform
