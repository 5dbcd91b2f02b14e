#pragma once
// UDP socket helpers: numeric target parsing (no name is ever resolved), the one way to
// open a socket, broadcast, multicast interface choice and group joins.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <expected>
#include <optional>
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

// How open_udp sets up a socket. Options are set in this order, then the socket is bound.
struct UdpOptions {
    boost::asio::ip::address bind_address;  // default 0.0.0.0; an IPv6 address opens an IPv6 socket
    std::uint16_t port = 0;                 // 0 = ephemeral
    bool reuse_address = false;
    bool broadcast = false;
    bool multicast_all_off = false;                    // IP_MULTICAST_ALL 0: only groups this socket joined
    std::optional<std::uint32_t> multicast_interface;  // IPv4, host order
    std::optional<int> multicast_ttl;
    std::optional<bool> multicast_loop;
    bool packet_info = false;         // IP_PKTINFO: each datagram tells its destination address and interface
    bool receive_timestamps = false;  // SO_TIMESTAMPNS: each datagram tells when it arrived
    bool bind = true;                 // false: open and set options only
};

enum class UdpStep {
    Open,
    Reuse,
    Broadcast,
    MulticastAll,
    MulticastInterface,
    Ttl,
    Loop,
    PacketInfo,
    Timestamps,
    Bind
};

struct UdpOpenError {
    UdpStep step;
    boost::system::error_code code;
};

// Creates the descriptor close-on-exec and non-blocking in one call (no window in which a
// fork on another thread inherits it), sets the options, binds, and hands it to Asio.
// On any failure the descriptor is closed.
std::expected<udp::socket, UdpOpenError> open_udp(boost::asio::any_io_executor ex, const UdpOptions& options);

// Binds a new IPv4 UDP socket to `address`:`port` (a dotted IPv4 address).
std::expected<udp::socket, boost::system::error_code> bind_udp(boost::asio::any_io_executor ex,
                                                               const std::string& address, std::uint16_t port,
                                                               bool reuse_address = false);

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
