#pragma once
// Which IPv4 interfaces discovery uses, and a change counter (the topology generation) that
// moves on every address or link change the kernel reports.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/error.h"
#include "link/notify.h"
#include "platform/interfaces.h"
#include "platform/netlink_watch.h"

namespace nv::link {

inline constexpr std::string_view kTopologyLog = "tempo_sync::discovery::topology::platform";

struct Ipv4Interface {
    std::uint32_t addr = 0;  // host order
    std::uint32_t index = 0;
    std::string name;  // the device ("eth0" also for its alias "eth0:1")
    bool operator==(const Ipv4Interface&) const = default;
};

struct Ipv4InterfaceHash {
    std::size_t operator()(const Ipv4Interface& i) const;
};

// `Ipv4Interface { addr: 10.0.0.1, index: 3, name: "eth0" }`
std::string debug_text(const Ipv4Interface& i);

// The usable interfaces of `devices`: up and running, index known, and an address that is not
// loopback (127/8), multicast, 0.0.0.0 or 255.255.255.255; sorted by address then index, exact
// duplicates once. Link-local addresses are kept.
std::vector<Ipv4Interface> usable_interfaces(const std::vector<platform::Ipv4Interface>& devices);

// Blocks while it reads the host's interfaces.
std::expected<std::vector<Ipv4Interface>, Error> scan_ipv4_interfaces();

class TopologyMonitor {
public:
    // Subscribes to the kernel's link and address changes before it returns.
    static std::expected<std::shared_ptr<TopologyMonitor>, Error> start();
    // A monitor without kernel notifications: only on_topology_change moves it.
    static std::shared_ptr<TopologyMonitor> detached();

    TopologyMonitor();
    ~TopologyMonitor();

    std::uint64_t generation() const { return state_->generation.load(); }
    // Counts one change and wakes every waiter; any thread.
    void on_topology_change() { state_->change(); }
    // Completes once the generation differs from `last_seen`.
    boost::asio::awaitable<void> wait_for_change(std::uint64_t last_seen);

private:
    struct ChangeState {
        Notify notifier;
        std::atomic<std::uint64_t> generation{0};
        void change() {
            generation.fetch_add(1);
            notifier.notify_waiters();
        }
    };
    std::shared_ptr<ChangeState> state_;
    platform::NetlinkWatch watch_;
};

inline boost::asio::awaitable<void> wait_for_topology_change(TopologyMonitor& monitor, std::uint64_t last_seen) {
    return monitor.wait_for_change(last_seen);
}

}  // namespace nv::link
