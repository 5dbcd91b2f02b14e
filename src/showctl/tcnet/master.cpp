#include "showctl/tcnet/master.h"

// g++ 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

#include "async/stop.h"
#include "core/log.h"
#include "platform/interfaces.h"
#include "platform/udp.h"

namespace nv::showctl::tcnet {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using namespace asio::experimental::awaitable_operators;
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

struct Sockets {
    explicit Sockets(const asio::any_io_executor& ex)
        : broadcast(ex), time(ex), data(ex), unicast_opt_in(ex), listener(ex) {}
    udp::socket broadcast;
    udp::socket time;
    udp::socket data;
    udp::socket unicast_opt_in;
    udp::socket listener;
    std::optional<udp::socket> discovery;

    void close_all() {
        boost::system::error_code ignored;
        for (udp::socket* s : {&broadcast, &time, &data, &unicast_opt_in, &listener}) s->close(ignored);
        if (discovery) discovery->close(ignored);
    }
};

bool is_loopback(const std::optional<asio::ip::address_v4>& address) {
    return address && (address->to_uint() >> 24) == 127;
}

// "broadcast" and "time": an ephemeral port on the bind address.
std::expected<void, std::string> open_ephemeral(udp::socket& socket, const std::optional<asio::ip::address_v4>& address,
                                                const std::string& text, std::string_view role, bool loopback) {
    boost::system::error_code ec;
    if (!address) ec = asio::error::invalid_argument;
    if (!ec) {
        auto opened = platform::open_udp(socket.get_executor(), {.bind_address = *address});
        if (opened)
            socket = std::move(*opened);
        else
            ec = opened.error().code;
    }
    if (ec) return std::unexpected(fmt::format("TCNet {} socket: bind {}:0 failed: {}", role, text, ec.message()));
    if (!loopback) {
        socket.set_option(asio::socket_base::broadcast(true), ec);
        if (ec) return std::unexpected(ec.message());
    }
    socket.non_blocking(true, ec);
    return {};
}

// "data", "unicast OPT-IN" and "listener": the fixed port, else an ephemeral one.
std::expected<void, std::string> open_fixed(udp::socket& socket, const asio::ip::address_v4& address,
                                            const std::string& text, std::string_view role, std::uint16_t port) {
    auto opened = platform::open_udp(socket.get_executor(), {.bind_address = address, .port = port});
    if (opened) {
        socket = std::move(*opened);
    } else {
        const boost::system::error_code first = opened.error().code;
        auto fallback = platform::open_udp(socket.get_executor(), {.bind_address = address});
        if (!fallback)
            return std::unexpected(
                fmt::format("TCNet {} socket: bind {}:{} failed ({}), and the ephemeral fallback failed too: {}", role,
                            text, port, first.message(), fallback.error().code.message()));
        socket = std::move(*fallback);
        boost::system::error_code ignored;
        log::warn(log::kApp, "TCNet {} socket: {}:{} unavailable ({}), using port {} instead", role, text, port,
                  first.message(), socket.local_endpoint(ignored).port());
    }
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);
    return {};
}

void open_discovery(Sockets& sockets, const asio::any_io_executor& ex) {
    auto opened = platform::open_udp(ex, {.port = kStatusPort, .reuse_address = true, .broadcast = true});
    boost::system::error_code ec;
    if (opened)
        opened->non_blocking(true, ec);
    else
        ec = opened.error().code;
    if (ec) {
        log::warn(log::kApp,
                  "TCNet: could not bind 0.0.0.0:{} for discovery ({}); relying on OPT-INs sent to our listener port "
                  "instead",
                  kStatusPort, ec.message());
        return;
    }
    sockets.discovery.emplace(std::move(*opened));
}

// Runs on the real-time network thread: one datagram per wake, so the ticks get their turn between.
asio::awaitable<void> receive_loop(udp::socket& socket, TcnetMasterState& state, bool discovery) {
    std::array<std::uint8_t, 512> buffer{};
    udp::endpoint from;
    for (;;) {
        auto [ec, n] = co_await socket.async_receive_from(asio::buffer(buffer), from, kAwait);
        if (ec == asio::error::operation_aborted || !socket.is_open()) co_return;
        if (ec || !from.address().is_v4()) continue;  // a failed receive is ignored
        const std::span<const std::uint8_t> datagram(buffer.data(), n);
        const std::uint32_t address = from.address().to_v4().to_uint();
        if (discovery)
            state.on_discovery_datagram(datagram, address);
        else
            state.on_listener_datagram(datagram, address);
    }
}

// Runs on the real-time network thread.
asio::awaitable<void> tick_loop(TcnetMasterState& state, Sockets& sockets, const core::Clock& clock,
                                std::stop_token stop) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    bool stopped = false;  // set on the timer's executor, which runs this coroutine
    // A stop request cancels the wait for the next tick at once.
    async::PostOnStop wake(std::move(stop), timer.get_executor(), [&stopped, &timer] {
        stopped = true;
        timer.cancel();
    });
    while (!stopped) {
        const auto next = state.run_due_ticks();
        timer.expires_after(std::max(next - clock.now(), std::chrono::steady_clock::duration::zero()));
        auto [ec] = co_await timer.async_wait(kAwait);
        if (ec) break;  // stopped, or cancelled from outside
    }
    log::info(log::kApp, "TCNet shutting down");
    sockets.close_all();
}

}  // namespace

// Runs on the real-time network thread.
asio::awaitable<std::expected<void, std::string>> run_tcnet_master(TcnetMasterConfig config) {
    const auto ex = co_await asio::this_coro::executor;
    const core::Clock& clock = config.clock ? *config.clock : core::system_clock();

    std::optional<asio::ip::address_v4> address;
    if (auto parsed = platform::parse_ipv4(config.bind_address)) address = asio::ip::address_v4(*parsed);
    const bool loopback = is_loopback(address);
    const auto broadcast_address = loopback ? asio::ip::address_v4::loopback() : asio::ip::address_v4::broadcast();

    Sockets sockets(ex);
    const std::string text = log::escape_control(config.bind_address);
    if (auto r = open_ephemeral(sockets.broadcast, address, text, "broadcast", loopback); !r)
        co_return std::unexpected(r.error());
    if (auto r = open_ephemeral(sockets.time, address, text, "time", loopback); !r)
        co_return std::unexpected(r.error());
    if (auto r = open_fixed(sockets.data, *address, text, "data", kDataPort); !r) co_return std::unexpected(r.error());
    if (auto r = open_fixed(sockets.unicast_opt_in, *address, text, "unicast OPT-IN", kUnicastOptInPort); !r)
        co_return std::unexpected(r.error());
    if (auto r = open_fixed(sockets.listener, *address, text, "listener", kDefaultListenerPort); !r)
        co_return std::unexpected(r.error());
    if (!loopback) open_discovery(sockets, ex);

    auto send = [&sockets](TcnetSocketRole role, std::uint32_t to, std::uint16_t port,
                           std::span<const std::uint8_t> bytes) {
        udp::socket* socket = &sockets.data;
        switch (role) {
            case TcnetSocketRole::Broadcast:
                socket = &sockets.broadcast;
                break;
            case TcnetSocketRole::Time:
                socket = &sockets.time;
                break;
            case TcnetSocketRole::Data:
                socket = &sockets.data;
                break;
            case TcnetSocketRole::UnicastOptIn:
                socket = &sockets.unicast_opt_in;
                break;
        }
        boost::system::error_code ignored;  // a lost packet changes nothing
        socket->send_to(asio::buffer(bytes.data(), bytes.size()), udp::endpoint(asio::ip::address_v4(to), port), 0,
                        ignored);
    };
    TcnetMasterState state(clock, broadcast_address.to_uint(), std::move(config.updates), std::move(config.shared),
                           send);
    boost::system::error_code port_error;
    const auto listener_port = sockets.listener.local_endpoint(port_error).port();
    if (!port_error) state.set_listener_port(listener_port);

    log::info(log::kApp, "TCNet master running, broadcast={}", broadcast_address.to_string());
    // Each awaitable is made on its own line: g++ 12 mis-handles temporaries in larger co_await expressions.
    auto ticks = tick_loop(state, sockets, clock, config.stop);
    auto listener = receive_loop(sockets.listener, state, false);
    if (sockets.discovery) {
        auto discovery = receive_loop(*sockets.discovery, state, true);
        co_await (std::move(ticks) && std::move(listener) && std::move(discovery));
    } else {
        co_await (std::move(ticks) && std::move(listener));
    }
    co_return std::expected<void, std::string>{};
}

void spawn_tcnet_master(const asio::any_io_executor& executor, TcnetMasterConfig config, std::function<void()> on_end) {
    asio::co_spawn(executor, run_tcnet_master(std::move(config)),
                   [on_end = std::move(on_end)](std::exception_ptr failure, std::expected<void, std::string> result) {
                       if (failure) {
                           try {
                               std::rethrow_exception(failure);
                           } catch (const std::exception& e) {
                               log::error(log::kApp, "TCNet error: {}", e.what());
                           } catch (...) {
                               log::error(log::kApp, "TCNet error: unknown failure");
                           }
                       } else if (!result) {
                           log::error(log::kApp, "TCNet error: {}", result.error());
                       }
                       if (on_end) on_end();
                   });
}

}  // namespace nv::showctl::tcnet
