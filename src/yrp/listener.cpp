#include "yrp/listener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>
#include <vector>

#include "async/stop.h"
#include "core/log.h"
#include "platform/interfaces.h"
#include "platform/udp.h"
#include "yrp/cache_files.h"

namespace nv::yrp {

namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t kGroup = 0xEF000001;  // 239.0.0.1
constexpr std::size_t kReceiveBuffer = 65536;

std::expected<udp::socket, boost::system::error_code> plain_bind(asio::any_io_executor ex, const udp::endpoint& at) {
    auto opened = platform::open_udp(ex, {.bind_address = at.address(), .port = at.port()});
    if (!opened) return std::unexpected(opened.error().code);
    return std::move(*opened);
}

std::set<std::uint32_t> own_addresses() {
    std::set<std::uint32_t> out;
    if (auto list = platform::list_ipv4_interfaces())
        for (const auto& i : *list)
            if (!i.loopback && (i.address >> 24) != 127) out.insert(i.address);
    return out;
}

// Lets the listener end the join task it started, whichever of the two ends first.
struct JoinControl {
    explicit JoinControl(asio::any_io_executor ex) : timer(ex) {}
    asio::steady_timer timer;
    bool stopped = false;
};

awaitable<void> join_broadcast_socket(JoinPlan plan, std::chrono::steady_clock::duration period,
                                      std::shared_ptr<JoinControl> control) {
    auto ex = co_await asio::this_coro::executor;
    auto bound = plain_bind(ex, plan.bind);
    if (!bound) {
        log::error(log::kNetworking, "Failed to bind join-broadcast socket on {}: {}",
                   platform::endpoint_text(plan.bind), bound.error().message());
        co_return;
    }
    if (plan.broadcast) {
        if (auto ec = platform::enable_broadcast(*bound)) {
            log::error(log::kNetworking, "Failed to enable broadcast on join socket: {}", ec.message());
            co_return;
        }
    }
    log::info(log::kNetworking, "Join-send: {} -> {} (broadcast={})", platform::endpoint_text(plan.bind),
              platform::endpoint_text(plan.target), plan.broadcast);
    static constexpr std::array<std::uint8_t, 1> kJoin{0x09};
    while (!control->stopped) {
        auto [ec, n] = co_await bound->async_send_to(asio::buffer(kJoin), plan.target, kAwait);
        if (control->stopped) break;
        if (ec)
            log::error(log::kNetworking, "Failed to send join packet to {}: {}", platform::endpoint_text(plan.target),
                       ec.message());
        control->timer.expires_after(period);
        auto [wait_ec] = co_await control->timer.async_wait(kAwait);
        (void)wait_ec;
    }
}

struct ListenerRun {
    udp::socket socket;
    udp::endpoint forward_target;
    ListenerCore core;
    YrpListenerContext& context;
};

awaitable<void> send_event(YrpListenerContext& c, msg::YrpEvent event) {
    (void)c.events.send(std::move(event));  // unbounded: never waits; a closed channel drops it
    co_return;
}

// The receive loop never waits on the disk: the files pool stores the transfer and sends its
// ready event once the cache file is in place.
void store_and_announce(YrpListenerContext& c, CompletedTransfer transfer, std::uint32_t sender) {
    const auto config = c.config_dir ? c.config_dir() : std::nullopt;
    asio::post(*c.files, [t = std::move(transfer), sender, config, events = c.events]() mutable {
        auto ready = store_transfer(t, sender, config);
        if (!ready) return;
        const std::string key = std::visit(
            [](const auto& e) -> std::string {
                if constexpr (requires { e.hash; })
                    return e.hash;
                else
                    return {};
            },
            *ready);
        if (!events.send(msg::YrpEvent{sender, std::move(*ready)}))
            log::error(log::kNetworking, "Failed to send {} ready event for hash {}: {}", transfer_type_name(t.type),
                       key, "channel closed");
    });
}

awaitable<async::ServiceResult> receive_loop(ListenerRun& run) {
    std::vector<std::uint8_t> buffer(kReceiveBuffer);
    udp::endpoint from;
    for (;;) {
        auto [ec, n] = co_await run.socket.async_receive_from(asio::buffer(buffer), from, kAwait);
        if (ec) co_return std::unexpected(ec.message());
        if (!from.address().is_v4()) continue;
        const std::vector<std::uint8_t> datagram(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        const SenderAddress sender{from.address().to_v4().to_uint(), from.port()};
        const auto arrived = run.context.clock->now();
        auto outcome = run.core.handle(datagram, sender, arrived);
        for (auto& e : outcome.events)
            e.received_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(arrived.time_since_epoch()).count();
        if (outcome.forward) {
            auto [fec, sent] = co_await run.socket.async_send_to(asio::buffer(datagram), run.forward_target, kAwait);
            // Every datagram can fail alike: one line per interval.
            static log::RateLimit forward_failures;
            if (fec)
                if (auto held = forward_failures.admit(arrived))
                    log::error(log::kNetworking, "Failed to forward packet to {}: {}{}",
                               platform::endpoint_text(run.forward_target), fec.message(), log::held_note(*held));
        }
        for (auto& e : outcome.events) {
            auto sending = send_event(run.context, std::move(e));
            co_await std::move(sending);
        }
        if (outcome.transfer) store_and_announce(run.context, std::move(*outcome.transfer), sender.ip);
    }
}

// Incomplete transfers go after their time even when no further packet of their type comes.
awaitable<async::ServiceResult> sweep_loop(ListenerRun& run) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(run.context.sweep_period);
        auto [ec] = co_await timer.async_wait(kAwait);
        if (ec) co_return async::ServiceResult{};
        run.core.evict_expired(run.context.clock->now());
        run.core.set_own_addresses(own_addresses());
    }
}

awaitable<async::ServiceResult> wait_stop(std::stop_token stop) {
    co_await async::wait_for_stop(std::move(stop));
    co_return async::ServiceResult{};
}

}  // namespace

std::expected<ListenAddress, std::string> resolve_listen_address(const std::string& listen_ip) {
    ListenAddress out;
    if (listen_ip.empty()) return out;
    auto ip =
        listen_ip.size() <= 15
            ? platform::parse_ipv4(listen_ip)
            : std::expected<std::uint32_t, std::string>(std::unexpected(std::string("invalid IPv4 address syntax")));
    if (!ip) return std::unexpected("Invalid IP address: " + ip.error());
    auto list = platform::list_ipv4_interfaces();
    if (list) {
        for (const auto& i : *list) {
            if (i.address == *ip) {
                out.address = *ip;
                out.netmask = i.netmask;
                return out;
            }
        }
    }
    return std::unexpected("No interface found with IP " + log::escape_control(listen_ip) + " to look up netmask");
}

JoinPlan join_plan(const ListenAddress& listen, std::uint16_t join_port) {
    using asio::ip::address_v4;
    JoinPlan p;
    if (!listen.address) {
        p.bind = udp::endpoint(address_v4::any(), 0);
        p.target = udp::endpoint(address_v4::broadcast(), join_port);
        return p;
    }
    const std::uint32_t a = *listen.address;
    p.bind = udp::endpoint(address_v4(a), 0);
    if ((a >> 24) == 127) {
        p.target = udp::endpoint(address_v4::loopback(), join_port);
        p.broadcast = false;
    } else if ((a >> 16) == 0xA9FE) {
        p.target = udp::endpoint(address_v4::broadcast(), join_port);
        p.link_local = true;
    } else {
        p.target = udp::endpoint(address_v4(a | ~listen.netmask), join_port);
    }
    return p;
}

std::expected<udp::socket, boost::system::error_code> create_udp_socket(asio::any_io_executor ex,
                                                                        const udp::endpoint& address) {
    auto opened =
        platform::open_udp(ex, {.bind_address = address.address(), .port = address.port(), .reuse_address = true});
    if (!opened) return std::unexpected(opened.error().code);
    return std::move(*opened);
}

awaitable<async::ServiceResult> yrp_listener(msg::cmd::StartYrpListener args, std::stop_token stop,
                                             YrpListenerContext context) {
    auto ex = co_await asio::this_coro::executor;
    if (!context.clock) context.clock = &core::system_clock();
    if (!context.files) context.files = std::make_shared<asio::thread_pool>(1);
    const MulticastMode mode = multicast_mode_from_byte(args.mode);

    auto listen = resolve_listen_address(args.listen_ip);
    if (!listen) co_return std::unexpected(listen.error());

    const udp::endpoint fallback(asio::ip::address_v4::any(), args.port);
    std::optional<udp::socket> socket;
    if (mode == MulticastMode::Listen) {
        auto reused = create_udp_socket(ex, fallback);
        if (reused) {
            socket.emplace(std::move(*reused));
        } else {
            log::warn(log::kNetworking, "Could not bind {} for multicast listen ({}); falling back to {}",
                      platform::endpoint_text(fallback), reused.error().message(), platform::endpoint_text(fallback));
        }
    }
    if (!socket) {
        auto bound = plain_bind(ex, fallback);
        if (!bound) co_return std::unexpected(bound.error().message());
        socket.emplace(std::move(*bound));
    }
    if (auto ec = platform::enable_broadcast(*socket)) co_return std::unexpected(ec.message());
    // Only groups joined on this socket reach it; our own forwards to the group never come back.
    const int off = 0;
    if (::setsockopt(socket->native_handle(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0)
        log::warn(log::kNetworking, "Failed to limit the YRP socket to its own multicast groups: {}",
                  boost::system::error_code(errno, boost::system::system_category()).message());
    if (mode == MulticastMode::Listen) {
        if (auto ec = platform::join_multicast(*socket, kGroup, listen->address.value_or(0)))
            co_return std::unexpected(ec.message());
    }
    const udp::endpoint forward_target(asio::ip::address_v4(kGroup), args.port);
    if (listen->address && (*listen->address >> 24) != 127) {
        if (auto ec = platform::set_multicast_interface(*socket, *listen->address))
            log::warn(log::kNetworking, "Failed to set multicast egress interface to {}: {}",
                      platform::ipv4_to_text(*listen->address), ec.message());
    }

    const JoinPlan plan = join_plan(*listen, context.join_port);
    if (plan.link_local)
        log::warn(log::kNetworking,
                  "Bound interface {} is link-local (no DHCP lease?); using limited broadcast for discovery",
                  platform::ipv4_to_text(*listen->address));
    auto join = std::make_shared<JoinControl>(ex);
    asio::co_spawn(ex, join_broadcast_socket(plan, context.join_period, join), asio::detached);
    // The join task ends with this listener, however it ends.
    struct StopJoin {
        std::shared_ptr<JoinControl> control;
        std::shared_ptr<ListenSubnet> subnet;
        ~StopJoin() {
            control->stopped = true;
            control->timer.cancel();
            if (subnet) subnet->set(std::nullopt);
        }
    } stop_join{join, context.subnet};

    const ListenFilter filter{listen->address, listen->netmask};
    if (context.subnet) context.subnet->set(filter);
    ListenerRun run{std::move(*socket), forward_target, ListenerCore(mode, filter, context.limits), context};
    run.core.set_own_addresses(own_addresses());

    auto receiving = receive_loop(run);
    auto sweeping = sweep_loop(run);
    auto stopping = wait_stop(std::move(stop));
    auto ended = co_await (std::move(receiving) || std::move(sweeping) || std::move(stopping));
    co_return std::visit([](auto& r) { return r; }, ended);
}

}  // namespace nv::yrp
