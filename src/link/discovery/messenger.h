#pragma once
// Discovery talks on every usable IPv4 interface: each has a registration (its own socket,
// pinned to it for sending) in the interface socket map, and the shared discovery socket on
// 0.0.0.0:20808 is a member of the Link group on each interface index that has one.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "link/discovery/ingress.h"
#include "link/discovery/topology.h"
#include "link/error.h"
#include "link/notify.h"

namespace nv::link {

inline constexpr std::string_view kMessengerLog = "tempo_sync::discovery::messenger";
inline constexpr std::uint32_t kLinkGroup = 0xE04C4E4B;  // 224.76.78.75
inline constexpr std::uint16_t kDiscoveryPort = 20808;

// Ends the use of a registration: set once when it is removed, never cleared.
struct Lease {
    Notify notify;
    std::atomic<bool> invalidated{false};
    void invalidate() {
        invalidated = true;
        notify.notify_waiters();
    }
};

// Completes once the lease is invalidated; never without a lease.
boost::asio::awaitable<void> wait_for_lease_invalidation(std::shared_ptr<Lease> lease);

struct IngressRegistration {
    Ipv4Interface interface;
    std::vector<IngressRegistration> same_address;  // later registrations of the same address (map values only)
    std::shared_ptr<boost::asio::ip::udp::socket> socket;
    std::shared_ptr<IngressSocket> ingress;
    std::shared_ptr<Lease> lease;
    std::shared_ptr<TopologyMonitor> topology;
    std::uint64_t generation = 0;

    // Not removed, and made under the monitor's current generation.
    bool current() const;
    // Shares every handle; `same_address` empty.
    IngressRegistration copy() const;
};

struct InterfaceSocketMap {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, IngressRegistration> by_address;
};

// Whether any registration (same_address entries included) is on interface `index`; the caller
// holds the map's mutex.
bool any_with_index(const InterfaceSocketMap& map, std::uint32_t index);

// Copies of every registration: each address's value, then its same_address entries in order.
std::vector<IngressRegistration> snapshot_registrations(InterfaceSocketMap& map);

std::expected<void, Error> join_discovery_group(IngressSocket& discovery_socket, std::uint32_t index);
std::expected<void, Error> leave_discovery_group(IngressSocket& discovery_socket, std::uint32_t index);
// Discards every queued datagram.
void drain_discovery_socket(IngressSocket& discovery_socket);

// Opens the interface's socket and adds its registration; joins the group when it is the first
// registration of its index. Errors: the socket's, "interface is already registered",
// "interface topology changed during registration", the membership's.
std::expected<IngressRegistration, Error> register_interface(boost::asio::any_io_executor ex,
                                                             IngressSocket& discovery_socket, InterfaceSocketMap& map,
                                                             Ipv4Interface interface,
                                                             std::shared_ptr<TopologyMonitor> topology,
                                                             std::uint64_t generation);

// What a receive task gets: its socket and the lease of its registration (none for the
// discovery socket).
struct ReceiveTaskArgs {
    std::shared_ptr<IngressSocket> ingress;
    std::shared_ptr<Lease> lease;
};
using ReceiveStarter = std::function<boost::asio::awaitable<void>(ReceiveTaskArgs)>;

// The handles every receive task and the reconciliation share.
struct ReceiveContext {
    std::shared_ptr<InterfaceSocketMap> socket_map;
    std::shared_ptr<TopologyMonitor> topology;
    std::shared_ptr<std::atomic<std::uint64_t>> interface_change_count;
    std::uint16_t group_id = 0;
    std::uint8_t ttl = 2;
    ReceiveStarter start_receive;
};

struct Messenger {
    std::shared_ptr<IngressSocket> discovery_socket;
    std::shared_ptr<InterfaceSocketMap> socket_map;
    std::shared_ptr<TopologyMonitor> topology;
    std::shared_ptr<std::atomic<std::uint64_t>> interface_change_count;
    std::uint16_t group_id = 0;
    std::uint8_t ttl = 2;
    std::uint8_t ttl_ratio = 20;

    ReceiveContext receive_context(ReceiveStarter start_receive) const;
};

using InterfaceScan = std::function<std::expected<std::vector<Ipv4Interface>, Error>()>;

struct MessengerOptions {
    std::function<std::expected<std::shared_ptr<TopologyMonitor>, Error>()> topology = TopologyMonitor::start;
    InterfaceScan scan = scan_ipv4_interfaces;
    std::uint16_t port = kDiscoveryPort;
};

// Runs on the "Link IO" runtime: topology notifications, the first scan, the discovery socket
// and the first registrations. Fails only when the notifications or the discovery socket
// cannot be set up.
std::expected<Messenger, Error> create_messenger(boost::asio::any_io_executor ex, MessengerOptions options = {});

}  // namespace nv::link
