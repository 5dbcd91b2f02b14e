#pragma once
// The YRP listener on the real-time network runtime: binds its socket for the multicast mode,
// announces itself with join packets, and feeds every accepted datagram through ListenerCore into
// the deck-events consumer's ring, storing finished transfers in the track cache on the files pool.
// Nothing it does per datagram takes a lock an ordinary thread holds.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "async/service_args.h"
#include "core/channel.h"
#include "core/clock.h"
#include "msg/network_command.h"
#include "msg/yrp_event.h"
#include "yrp/event_ring.h"
#include "yrp/listener_core.h"

namespace nv::yrp {

// The running listener's subnet, read by the waveform sender to refuse requesters outside it.
class ListenSubnet {
public:
    void set(std::optional<ListenFilter> filter) {
        std::lock_guard lock(mutex_);
        filter_ = filter;
    }
    // Nothing while no listener runs.
    std::optional<ListenFilter> get() const {
        std::lock_guard lock(mutex_);
        return filter_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<ListenFilter> filter_;
};

struct YrpListenerContext {
    // The transfers' ready events (sent from the files pool); also every datagram's event when
    // `ring` is empty, then forwarded from the files pool.
    core::Sender<msg::YrpEvent> events;
    std::shared_ptr<YrpEventRing> ring;
    std::function<std::optional<std::filesystem::path>()> config_dir;
    const core::Clock* clock = nullptr;
    std::shared_ptr<boost::asio::thread_pool> files;  // cache writes run here
    std::shared_ptr<ListenSubnet> subnet;
    std::chrono::steady_clock::duration join_period = std::chrono::seconds(5);
    std::chrono::steady_clock::duration sweep_period = std::chrono::seconds(5);
    std::uint16_t join_port = 7000;
    ReassemblyLimits limits;
};

struct ListenAddress {
    std::optional<std::uint32_t> address;
    std::uint32_t netmask = 0;
};

// Step one of the start: the listen IP text and the netmask of the interface holding it.
std::expected<ListenAddress, std::string> resolve_listen_address(const std::string& listen_ip);

struct JoinPlan {
    boost::asio::ip::udp::endpoint bind;
    boost::asio::ip::udp::endpoint target;
    bool broadcast = true;
    bool link_local = false;
};

JoinPlan join_plan(const ListenAddress& listen, std::uint16_t join_port);

// Datagrams taken per wake of the listener: the rest wait in the socket for the next, so the timer
// of the timing sends gets its turn between batches.
inline constexpr std::size_t kDatagramBatch = 16;

// The rest after a read that found a queue (two or more datagrams, fewer than a batch): a flood
// then costs the listener a wake and a read a pace instead of a wake every few datagrams. What
// waits meanwhile is stamped by the kernel at its arrival, so no clock it anchors moves; the
// timing sends run in the rest.
inline constexpr std::chrono::microseconds kReadPace{500};

// The longest a datagram's kernel stamp may be older than its read and still anchor it: about what
// the ring to deck processing holds of a flood of 100,000 a second. A datagram that waited longer
// sat behind a backlog that ring would have dropped; beyond that, an older stamp is the wall clock
// stepped, not waiting, and is read as now.
inline constexpr std::chrono::milliseconds kStampMaxAge{160};

// Binds `address` with SO_REUSEADDR, close-on-exec and kernel receive stamps.
std::expected<boost::asio::ip::udp::socket, boost::system::error_code> create_udp_socket(
    boost::asio::any_io_executor ex, const boost::asio::ip::udp::endpoint& address);

// Runs on the real-time network thread.
boost::asio::awaitable<async::ServiceResult> yrp_listener(msg::cmd::StartYrpListener args, std::stop_token stop,
                                                          YrpListenerContext context);

}  // namespace nv::yrp
