#pragma once
// UDP socket helpers: numeric target parsing (no name is ever
// resolved), binding, broadcast, multicast interface choice and group joins.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace nv::platform {

using boost::asio::ip::udp;

inline constexpr std::string_view kInvalidSocketAddress = "invalid socket address syntax";

// Joins host, ':' and port and parses the result as a dotted IPv4 address or a bracketed IPv6
// address followed by the port. Host names, empty hosts and hosts carrying a port all fail.
std::expected<udp::endpoint, std::string> parse_target(std::string_view host, std::uint16_t port);

// Parses "a.b.c.d:port" or "[v6]:port".
std::expected<udp::endpoint, std::string> parse_socket_address(std::string_view text);

// "a.b.c.d:port" or "[v6]:port".
std::string endpoint_text(const udp::endpoint& ep);

// Binds a new IPv4 UDP socket to `address`:`port` (a dotted IPv4 address).
std::expected<udp::socket, boost::system::error_code> bind_udp(boost::asio::any_io_executor ex,
                                                               const std::string& address, std::uint16_t port,
                                                               bool reuse_address = false);

// Asio opens sockets without SOCK_CLOEXEC; every socket we open goes through this.
void set_close_on_exec(udp::socket& socket);

boost::system::error_code enable_broadcast(udp::socket& socket);

// Outgoing multicast interface (IPv4, host order).
boost::system::error_code set_multicast_interface(udp::socket& socket, std::uint32_t interface_address);

boost::system::error_code join_multicast(udp::socket& socket, std::uint32_t group, std::uint32_t interface_address);

// Joins `group` on each address; succeeds when at least one join works (returns the last error otherwise).
boost::system::error_code join_multicast_on(udp::socket& socket, std::uint32_t group,
                                            const std::vector<std::uint32_t>& interface_addresses);

// Addresses of the IPv4 interfaces that are up and can multicast (loopback included).
std::vector<std::uint32_t> multicast_interface_addresses();

}  // namespace nv::platform
