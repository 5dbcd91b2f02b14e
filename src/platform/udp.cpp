#include "platform/udp.h"

#include <fcntl.h>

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

std::expected<udp::socket, boost::system::error_code> bind_udp(asio::any_io_executor ex, const std::string& address,
                                                               std::uint16_t port, bool reuse_address) {
    boost::system::error_code ec;
    const auto parsed = parse_ipv4(address);
    if (!parsed) return std::unexpected(make_error_code(asio::error::invalid_argument));
    const asio::ip::address_v4 ip(*parsed);
    udp::socket socket(ex);
    socket.open(udp::v4(), ec);
    if (ec) return std::unexpected(ec);
    set_close_on_exec(socket);
    if (reuse_address) {
        socket.set_option(asio::socket_base::reuse_address(true), ec);
        if (ec) return std::unexpected(ec);
    }
    socket.bind(udp::endpoint(ip, port), ec);
    if (ec) return std::unexpected(ec);
    return socket;
}

void set_close_on_exec(udp::socket& socket) {
    const int fd = socket.native_handle();
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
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
