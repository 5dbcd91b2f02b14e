#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "async/stop.h"
#include "core/log.h"
#include "relay/paths.h"

namespace nv::relay {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

std::uint64_t next_path_number() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1);
}

namespace {

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Waits for a node list newer than `seen` whose room node is `node_id`.
asio::awaitable<void> room_node_becomes(NodeListWatch& watch, std::string node_id, std::uint64_t& seen) {
    for (;;) {
        co_await watch.wait_changed(seen);
        auto [value, version] = watch.read();
        seen = version;
        if (!value) continue;
        const AmbrelNode* room = room_node(*value);
        if (room && room->id == node_id) co_return;
    }
}

asio::awaitable<void> forever() {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, asio::steady_timer::time_point::max());
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

asio::awaitable<PathEnd> ambrel_connection_loop(LoopRole role, ConnectionRef connection, RelayPaths& paths,
                                                std::stop_token stop, std::function<Clock::time_point()> now) {
    if (!now) now = [] { return Clock::now(); };
    const std::uint64_t number = next_path_number();
    const auto start = now();
    log::info(log::kNetworking, "Ambrel path#{} ({}) connected to {}", number, role.label,
              format_endpoint(connection->remote_address()));
    auto stats = std::make_shared<SharedPathStats>();
    paths.table->add(PathEntry{connection, stats, number});
    if (paths.new_paths.valid()) (void)paths.new_paths.try_send(connection);

    auto ex = co_await asio::this_coro::executor;
    // The probe ends at its next tick once the connection is closed below.
    asio::co_spawn(ex, ambrel_path_probe(connection, stats), asio::detached);

    auto lifetime = [&] {
        const auto t = now();
        return t > start ? t - start : Clock::duration::zero();
    };
    PathEnd end;
    for (;;) {
        // The version seen lives across rounds, so no list published meanwhile is missed.
        auto room_change = role.node_id ? room_node_becomes(*paths.nodes, *role.node_id, role.seen_version) : forever();
        auto event = co_await (async::wait_for_stop(stop) || connection->wait_closed() || connection->recv_datagram() ||
                               std::move(room_change));
        if (event.index() == 0) {
            end = {PathEnd::Kind::Stopped, {}};
            break;
        }
        if (event.index() == 3) {
            log::info(log::kNetworking, "Ambrel path#{} ({}) is on the room path's node now; moving", number,
                      role.label);
            end = {PathEnd::Kind::MovedToRoomNode, {}};
            break;
        }
        if (event.index() == 1 || !std::get<2>(event)) {
            const std::string why = event.index() == 1 ? std::get<1>(event) : std::get<2>(event).error();
            log::warn(log::kSentryIgnore, "Ambrel path#{} ({}) closed: {}", number, role.label,
                      log::escape_control(why));
            end = {PathEnd::Kind::Closed, lifetime()};
            break;
        }
        const auto& d = *std::get<2>(event);
        if (d.size() >= 9 && d[0] == 0x00) {
            std::lock_guard lock(stats->mutex);
            record_timing_reply(stats->stats, le32(d, 1), le32(d, 5), path_clock_us());
        } else if (d.size() >= 2 && d[0] == 0x01 && role.publish_nodes) {
            if (auto nodes = decode_node_list_message(std::span(d).subspan(1)))
                publish_node_list(*paths.nodes, std::move(*nodes));
        }
    }

    paths.table->remove(number);
    connection->close(0, "bye");
    co_return end;
}

}  // namespace nv::relay
