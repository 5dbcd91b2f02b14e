// g++ 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "web/connection.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cstring>

#include "core/log.h"
#include "web/routes.h"

namespace nv::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;

namespace {

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::uint32_t kMaxHeaderBytes = 16 * 1024;

// Reads until the first bytes tell the protocol: the whole HTTP/2 preface, or anything else.
asio::awaitable<std::expected<bool, beast::error_code>> starts_with_preface(TlsStream& stream,
                                                                            beast::flat_buffer& buffer) {
    for (;;) {
        const auto data = buffer.data();
        const std::string_view seen(static_cast<const char*>(data.data()), data.size());
        const std::size_t n = std::min(seen.size(), kPreface.size());
        if (seen.substr(0, n) != kPreface.substr(0, n)) co_return false;
        if (n == kPreface.size()) co_return true;
        beast::error_code ec;
        const std::size_t got =
            co_await stream.async_read_some(buffer.prepare(4096), asio::redirect_error(use_awaitable, ec));
        if (ec) co_return std::unexpected(ec);
        buffer.commit(got);
    }
}

http::response<http::string_body> make_response(const Answer& a, const HttpRequest& req) {
    http::response<http::string_body> res{static_cast<http::status>(a.status), req.version()};
    if (!a.content_type.empty()) res.set(http::field::content_type, a.content_type);
    if (!a.cache_control.empty()) res.set(http::field::cache_control, a.cache_control);
    res.keep_alive(req.keep_alive());
    const auto bytes = a.bytes();
    if (req.method() == http::verb::head) {
        // The GET answer's headers without its body.
        res.content_length(bytes.size());
    } else {
        res.body().assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        res.prepare_payload();
    }
    return res;
}

RequestView view_of(const HttpRequest& req) {
    return RequestView{req.method_string(), req.target(),
                       [&req](std::string_view name) -> std::optional<std::string_view> {
                           auto it = req.find(name);
                           if (it == req.end()) return std::nullopt;
                           return it->value();
                       }};
}

void close_stream(TlsStream& stream) {
    beast::error_code ec;
    beast::get_lowest_layer(stream).socket().close(ec);
}

asio::awaitable<void> serve_web_connection(std::shared_ptr<ServerScope> scope, std::shared_ptr<TlsStream> owned,
                                           std::unique_ptr<ConnectionEntry> held, std::string peer) {
    // Leaves the list before the stream closes.
    const std::unique_ptr<ConnectionEntry> entry_holder = std::move(held);
    ConnectionEntry& entry = *entry_holder;
    TlsStream& stream = *owned;
    auto& tcp = beast::get_lowest_layer(stream);
    beast::error_code ec;

    tcp.expires_after(scope->options.handshake_timeout);
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(use_awaitable, ec));
    if (ec) {
        log::debug(log::kNetworking, "TLS handshake from {} failed: {}", peer, ec.message());
        co_return;
    }

    beast::flat_buffer buffer;
    tcp.expires_after(scope->options.request_timeout);
    auto h2 = co_await starts_with_preface(stream, buffer);
    if (!h2) {
        log::debug(log::kNetworking, "HTTPS connection from {} ended: {}", peer, h2.error().message());
        co_return;
    }
    if (*h2) {
        co_await serve_http2(scope, stream, buffer, peer, entry);
        co_return;
    }

    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(scope->options.max_request_body);
        parser.header_limit(kMaxHeaderBytes);
        tcp.expires_after(scope->options.request_timeout);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (ec == http::error::end_of_stream) break;
        if (ec) {
            log::debug(log::kNetworking, "HTTPS connection from {} ended: {}", peer, ec.message());
            co_return;
        }
        entry.set_state(SlotState::Answering);
        HttpRequest request = parser.release();
        const RouteResult result = route_request(view_of(request));
        if (std::holds_alternative<UpgradeToWebSocket>(result)) {
            // Subscribed before the 101 goes out, so no event sent from here on is lost.
            auto events = scope->broadcast->subscribe();
            tcp.expires_never();
            co_await run_websocket_session(scope, std::move(stream), std::move(request), std::move(events), peer,
                                           entry);
            co_return;
        }
        auto response = make_response(std::get<Answer>(result), request);
        tcp.expires_after(scope->options.write_timeout);
        co_await http::async_write(stream, response, asio::redirect_error(use_awaitable, ec));
        if (ec) {
            log::debug(log::kNetworking, "HTTPS connection from {} ended: {}", peer, ec.message());
            co_return;
        }
        if (!response.keep_alive()) break;
        entry.set_state(SlotState::Waiting);
    }
    tcp.expires_after(scope->options.handshake_timeout);
    co_await stream.async_shutdown(asio::redirect_error(use_awaitable, ec));
}

}  // namespace

bool start_web_connection(const std::shared_ptr<ServerScope>& scope, asio::ip::tcp::socket socket) {
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    const std::string address = ec ? std::string("unknown peer") : remote.address().to_string();
    if (!scope->connections.make_room(address, scope->options.max_connections)) return false;
    const std::string peer = ec ? address : address + ":" + std::to_string(remote.port());
    // Counted from here, before the task first runs, so that a burst of accepts cannot overfill the list.
    auto stream = std::make_shared<TlsStream>(beast::tcp_stream(std::move(socket)), *scope->tls);
    auto entry = std::make_unique<ConnectionEntry>(scope, address, [weak = std::weak_ptr(stream)] {
        if (auto s = weak.lock()) close_stream(*s);
    });
    asio::co_spawn(stream->get_executor(), serve_web_connection(scope, stream, std::move(entry), peer), asio::detached);
    return true;
}

}  // namespace nv::web
