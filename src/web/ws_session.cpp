// The WebSocket session of one browser: the mode frame first, then one binary frame per broadcast
// event, a ping every period, and the browser's chat handed to the program and the LAN.
// g++ 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <random>

#include "core/log.h"
#include "web/connection.h"
#include "web/ws_frames.h"
#include "yrp_wire/records_data_packet.h"

namespace nv::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;

namespace {

using WsStream = websocket::stream<TlsStream>;

struct Session : std::enable_shared_from_this<Session> {
    Session(std::shared_ptr<ServerScope> s, TlsStream stream, EventBroadcast::Receiver rx, std::string p)
        : scope(std::move(s)),
          ws(std::move(stream)),
          events(std::move(rx)),
          wake(ws.get_executor()),
          watchdog(ws.get_executor()),
          peer(std::move(p)) {}

    std::shared_ptr<ServerScope> scope;
    WsStream ws;
    EventBroadcast::Receiver events;
    asio::steady_timer wake;      // the writer's wait for an event, a ping or the end
    asio::steady_timer watchdog;  // a write that takes too long closes the connection
    std::string peer;
    bool ended = false;

    void end() {
        if (ended) return;
        ended = true;
        wake.cancel();
    }
    void close_socket() {
        beast::error_code ec;
        beast::get_lowest_layer(ws).socket().close(ec);
    }

    // A write bounded by the write timeout: a browser that does not read loses its session.
    template <typename Op>
    asio::awaitable<beast::error_code> bounded(Op op) {
        watchdog.expires_after(scope->options.write_timeout);
        watchdog.async_wait([weak = weak_from_this()](beast::error_code ec) {
            if (ec) return;
            if (auto self = weak.lock()) self->close_socket();
        });
        beast::error_code ec = co_await op();
        watchdog.cancel();
        co_return ec;
    }

    asio::awaitable<beast::error_code> send(const std::vector<std::uint8_t>& bytes) {
        return bounded([this, &bytes]() -> asio::awaitable<beast::error_code> {
            beast::error_code ec;
            co_await ws.async_write(asio::buffer(bytes), asio::redirect_error(use_awaitable, ec));
            co_return ec;
        });
    }
};

// Drops messages above `per_second` with bursts up to `burst`.
class InboundLimit {
public:
    InboundLimit(double per_second, double burst) : rate_(per_second), burst_(burst), tokens_(burst) {}
    bool admit(Clock::time_point now) {
        const double elapsed = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        tokens_ = std::min(burst_, tokens_ + elapsed * rate_);
        if (tokens_ < 1.0) return false;
        tokens_ -= 1.0;
        return true;
    }

private:
    double rate_, burst_, tokens_;
    Clock::time_point last_ = Clock::now();
};

// Any browser, signed in or not, can repeat these lines at will: one limit per kind, shared by
// every session.
struct InboundLines {
    log::RateLimit reencode_failed, forward_failed, undecodable, other_type;
};
InboundLines& inbound_lines() {
    static InboundLines lines;
    return lines;
}

asio::awaitable<void> forward_chat(std::shared_ptr<Session> s, const yrp_wire::YrpDataPacket& packet) {
    // Waits for room, never for long: the processing channel is unbounded. A closed one is ignored.
    (void)s->scope->yrp_events.send(msg::YrpEvent{0, msg::yrp_event::Chat{packet.data}});  // from 0.0.0.0
    auto socket = s->scope->chat_socket;
    if (!socket) co_return;
    auto datagram = yrp_wire::YrpDataPacket::serialize_datagram(packet);
    if (!datagram) {
        if (auto held = inbound_lines().reencode_failed.admit())
            log::warn(log::kNetworking, "Failed to re-encode ws chat for multicast: {}{}", datagram.error().message,
                      log::held_note(*held));
        co_return;
    }
    beast::error_code ec;
    co_await socket->async_send_to(asio::buffer(*datagram), s->scope->options.chat_group,
                                   asio::redirect_error(use_awaitable, ec));
    if (!ec) co_return;
    if (auto held = inbound_lines().forward_failed.admit())
        log::warn(log::kNetworking, "Failed to forward ws chat to multicast: {}{}", ec.message(),
                  log::held_note(*held));
}

asio::awaitable<void> read_loop(std::shared_ptr<Session> s) {
    InboundLimit limit(s->scope->options.inbound_per_second, s->scope->options.inbound_burst);
    while (!s->ended) {
        beast::flat_buffer buffer;
        beast::error_code ec;
        co_await s->ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
        if (ec) {
            if (ec != websocket::error::closed && ec != asio::error::operation_aborted && !s->ended)
                log::debug(log::kNetworking, "WebSocket connection ended: {}", ec.message());
            break;
        }
        if (!s->ws.got_binary()) continue;  // text frames carry nothing for us
        if (!limit.admit(Clock::now())) continue;
        const auto data = buffer.data();
        auto packet =
            yrp_wire::YrpDataPacket::deserialize(std::span(static_cast<const std::uint8_t*>(data.data()), data.size()));
        if (!packet) {
            if (auto held = inbound_lines().undecodable.admit())
                log::warn(log::kNetworking, "Failed to decode inbound ws frame: {}{}", packet.error().message,
                          log::held_note(*held));
            continue;
        }
        if (packet->type != "chat") {
            if (auto held = inbound_lines().other_type.admit())
                log::info(log::kNetworking, "Ignoring inbound ws packet of type {}{}",
                          log::escape_control(packet->type), log::held_note(*held));
            continue;
        }
        co_await forward_chat(s, *packet);
    }
    s->end();
}

enum class Next { Event, Ping, Wait };

asio::awaitable<void> write_loop(std::shared_ptr<Session> s) {
    const auto period = s->scope->options.ping_period;
    auto next_ping = Clock::now() + period;
    std::minstd_rand coin(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    std::optional<EventBroadcast::EventRef> pending;
    while (!s->ended) {
        if (!pending) pending = s->events.try_next();
        const bool ping_due = Clock::now() >= next_ping;
        Next next = Next::Wait;
        if (pending && ping_due)
            next = (coin() & 1) ? Next::Event : Next::Ping;  // neither starves the other
        else if (pending)
            next = Next::Event;
        else if (ping_due)
            next = Next::Ping;

        if (next == Next::Event) {
            auto event = std::move(*pending);
            pending.reset();
            if (!event->frame) continue;
            // A closed tab is no error.
            if (auto ec = co_await s->send(*event->frame)) {
                log::debug(log::kNetworking, "Failed to send WebSocket message: {}", ec.message());
                break;
            }
        } else if (next == Next::Ping) {
            auto ec = co_await s->bounded([&]() -> asio::awaitable<beast::error_code> {
                beast::error_code e;
                co_await s->ws.async_ping({}, asio::redirect_error(use_awaitable, e));
                co_return e;
            });
            if (ec) {
                log::debug(log::kNetworking, "WebSocket keepalive ping failed: {}", ec.message());
                break;
            }
            next_ping = Clock::now() + period;  // a late tick is not caught up
        } else if (s->events.closed()) {
            // The server stopped: say goodbye.
            beast::error_code ec;
            co_await s->ws.async_close(websocket::close_code::going_away, asio::redirect_error(use_awaitable, ec));
            break;
        } else {
            s->wake.expires_at(next_ping);
            beast::error_code ec;
            co_await s->wake.async_wait(asio::redirect_error(use_awaitable, ec));
        }
    }
    s->end();
}

}  // namespace

asio::awaitable<void> run_websocket_session(std::shared_ptr<ServerScope> scope, TlsStream stream, HttpRequest request,
                                            EventBroadcast::Receiver events, std::string peer, ConnectionEntry& entry) {
    auto s = std::make_shared<Session>(scope, std::move(stream), std::move(events), std::move(peer));
    entry.become_session([weak = std::weak_ptr(s)] {
        auto self = weak.lock();
        if (!self) return;
        if (self->scope->stopping) {
            self->wake.cancel();  // the writer sees the closed broadcast and says goodbye
        } else {
            // Its place went to a newcomer: the browser reconnects once there is room.
            self->end();
            self->close_socket();
        }
    });
    const auto& o = scope->options;
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = o.handshake_timeout;
    // A browser that answers neither our pings nor the codec's own for this long is gone (the codec
    // counts any frame received, pongs included, and pings once itself before giving up).
    timeouts.idle_timeout = o.ping_period * 3;
    timeouts.keep_alive_pings = true;
    s->ws.set_option(timeouts);
    s->ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.erase(beast::http::field::server); }));
    s->ws.read_message_max(o.max_ws_message);
    s->ws.binary(true);

    beast::error_code ec;
    co_await s->ws.async_accept(request, asio::redirect_error(use_awaitable, ec));
    if (ec) {
        log::debug(log::kNetworking, "ws upgrade error: {}", ec.message());
        co_return;
    }
    s->events.on_wake([weak = std::weak_ptr(s)] {
        if (auto self = weak.lock()) self->wake.cancel();
    });

    if (auto first = mode_frame(scope->mode->load())) {
        if (auto e = co_await s->send(*first)) {
            log::debug(log::kNetworking, "WebSocket initial mode send failed: {}", e.message());
            s->close_socket();
            co_return;
        }
    }
    asio::co_spawn(s->ws.get_executor(), read_loop(s), asio::detached);
    co_await write_loop(s);
    // Ends the reader too; its own end is already recorded.
    s->events.reset();
    s->close_socket();
}

}  // namespace nv::web
