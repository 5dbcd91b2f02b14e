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

#include "async/task.h"
#include "core/channel.h"
#include "link/discovery/ingress.h"
#include "link/discovery/link_time.h"
#include "link/discovery/peer_state.h"
#include "link/discovery/topology.h"
#include "link/error.h"
#include "link/notify.h"
#include "link/session/enable_gate.h"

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

// The program's own advertised state; the controller writes it, discovery copies it.
struct SelfPeerState {
    std::mutex mutex;
    PeerState state;
};

// The time of the last discovery message sent successfully.
struct LastBroadcast {
    std::mutex mutex;
    Instant at;
};

// (expiry, node) in ascending expiry; one entry per node.
struct PeerTimeouts {
    std::mutex mutex;
    std::vector<std::pair<Instant, NodeId>> entries;
};

// The prune task waiting now, if any: its deadline, the gate sequence it runs under, its number.
struct PruneSchedule {
    std::optional<Instant> deadline;
    std::uint64_t sequence = 0;
    std::uint64_t id = 0;
};

// The measurement side's share of the messenger: its socket and the tasks started for it.
struct MeasurementRecord {
    std::shared_ptr<boost::asio::ip::udp::socket> socket;
    // Answers pings on the socket; without it what arrives is read and dropped.
    std::function<boost::asio::awaitable<void>(std::shared_ptr<boost::asio::ip::udp::socket>)> responder;
    std::mutex tasks_mutex;
    std::vector<async::TaskHandle> tasks;
};

struct Messenger {
    std::shared_ptr<IngressSocket> discovery_socket;
    std::shared_ptr<InterfaceSocketMap> socket_map;
    std::shared_ptr<TopologyMonitor> topology;
    std::shared_ptr<std::atomic<std::uint64_t>> interface_change_count;
    std::uint16_t group_id = 0;
    std::uint8_t ttl = 2;
    std::uint8_t ttl_ratio = 20;
    std::uint16_t port = kDiscoveryPort;  // of the group the messages go to

    // Filled by the discovery start (attach_discovery_state).
    NodeId node_id;  // the program's own node, fixed for the instance
    std::shared_ptr<SelfPeerState> self_peer_state;
    std::shared_ptr<std::atomic<bool>> link_enabled;
    std::shared_ptr<LastBroadcast> last_broadcast;
    std::shared_ptr<Notify> broadcast_wakeup;
    core::Sender<GatewayMessage> gateway_messages;
    std::shared_ptr<PeerTimeouts> peer_timeouts;
    core::Sender<GatewayEvent> gateway_events;
    std::shared_ptr<EnableGate> gateway_gate;
    std::shared_ptr<EnableGate> link_gate;  // of the receive loops and the peer observer
    Instant gateway_epoch;
    LinkTime time;
    std::shared_ptr<MeasurementRecord> measurement;
    std::shared_ptr<std::atomic<int>> live_prunes;  // prune tasks alive
    std::shared_ptr<PruneSchedule> prune_schedule;  // used on "Link IO" only
    // Datagrams longer than a discovery message, dropped unread.
    std::shared_ptr<std::atomic<std::uint64_t>> truncated_datagrams = std::make_shared<std::atomic<std::uint64_t>>(0);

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
