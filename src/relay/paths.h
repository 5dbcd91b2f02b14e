#pragma once
// The relay paths: the room path (to whichever node answers for the room host), at most one
// alternate path (to another node of the room's list), the connection loop each path runs,
// and the probe beside it. Everything runs on the network runtime; waits, clocks, name
// resolution and connecting are injectable so tests drive them without waiting.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/channel.h"
#include "relay/alternate_choice.h"
#include "relay/node_list.h"
#include "relay/path_table.h"
#include "relay/quic_connection.h"

namespace nv::relay {

struct PathEnd {
    enum class Kind { Closed, Stopped, MovedToRoomNode };
    Kind kind = Kind::Closed;
    std::chrono::steady_clock::duration lifetime{};  // Closed only
};

// What both path tasks share, made by the relay client.
struct RelayPaths {
    std::string relay_domain;  // empty: the relay is not used
    std::string room_host;     // room code, a dot, the relay domain
    std::shared_ptr<PathTable> table = std::make_shared<PathTable>();
    std::shared_ptr<NodeListWatch> nodes = std::make_shared<NodeListWatch>();
    // The kind of the room path's current remote address (the alternate rule reads it).
    std::shared_ptr<std::atomic<AddressKind>> room_kind =
        std::make_shared<std::atomic<AddressKind>>(AddressKind::Public);
    core::Sender<ConnectionRef> new_paths;  // may be empty
};

// How a connection loop runs: the room path publishes the node list; an alternate path watches
// it from the version its task saw, for the room's node becoming its own.
struct LoopRole {
    std::string label;  // "room" or "alternate"
    bool publish_nodes = false;
    std::optional<std::string> node_id;
    std::uint64_t seen_version = 0;
};

using Resolved = std::expected<std::vector<boost::asio::ip::udp::endpoint>, std::string>;

struct PathDeps {
    std::function<boost::asio::awaitable<Resolved>(std::string host)> resolve;
    std::function<boost::asio::awaitable<std::optional<ConnectionRef>>(boost::asio::ip::udp::endpoint, std::string)>
        connect;
    std::function<boost::asio::awaitable<PathEnd>(ConnectionRef, LoopRole)> run_loop;  // empty: the real loop
    std::function<boost::asio::awaitable<bool>(std::chrono::steady_clock::duration, std::stop_token)> sleep;
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The real resolver, ambrel_connect, sleep_or_stop and the steady clock.
PathDeps real_path_deps();

// The relay domain: NEMBRA_RELAY_DOMAIN when set, else the build's default (empty: none).
std::string relay_domain();

// Waits `duration` (true) unless stop comes first (false).
boost::asio::awaitable<bool> sleep_or_stop(std::chrono::steady_clock::duration duration, std::stop_token stop);

// The 9-byte probe: 0x00, the tick stamp and the current minimum round trip, little-endian.
std::vector<std::uint8_t> build_probe(std::uint32_t tick, std::uint32_t min_rtt);

// Sends a probe every 50 ms on the path until a send fails or it is stopped.
boost::asio::awaitable<void> ambrel_path_probe(ConnectionRef connection, PathStatsRef stats);

// Runs one connected path until it ends; registers it, probes it, records timing replies and
// publishes node lists (room path), and closes it with code 0 and "bye".
boost::asio::awaitable<PathEnd> ambrel_connection_loop(LoopRole role, ConnectionRef connection, RelayPaths& paths,
                                                       std::stop_token stop,
                                                       std::function<std::chrono::steady_clock::time_point()> now = {});

// The process-wide path number counter (the first path is 0).
std::uint64_t next_path_number();

boost::asio::awaitable<void> ambrel_room_path(RelayPaths& paths, std::stop_token stop, PathDeps deps);
boost::asio::awaitable<void> ambrel_alternate_paths(RelayPaths& paths, std::stop_token stop, PathDeps deps);

}  // namespace nv::relay
