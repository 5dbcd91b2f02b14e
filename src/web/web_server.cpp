// g++ 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "web/web_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "async/stop.h"
#include "core/log.h"
#include "platform/tcp.h"
#include "platform/udp.h"
#include "web/connection.h"

namespace nv::web {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

constexpr int kBacklog = 128;

awaitable<void> fan_out(async::AsyncReceiver<msg::WebEvent> events, std::shared_ptr<EventBroadcast> broadcast) {
    while (auto event = co_await events.recv()) broadcast->send(std::move(*event));
}

awaitable<void> accept_loop(std::shared_ptr<ServerScope> scope, std::shared_ptr<platform::tcp::acceptor> acceptor) {
    auto ex = co_await asio::this_coro::executor;
    while (!scope->stopping) {
        auto accepted = co_await platform::accept_tcp(*acceptor);
        if (scope->stopping) break;
        if (!accepted) {
            if (accepted.error() == asio::error::operation_aborted || accepted.error() == asio::error::bad_descriptor)
                break;
            log::warn(log::kNetworking, "TCP accept failed: {}", accepted.error().message());
            // Out of descriptors or memory: a short pause instead of spinning.
            asio::steady_timer pause(ex, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::use_awaitable);
            continue;
        }
        if (!start_web_connection(scope, std::move(*accepted))) {
            const auto now = std::chrono::steady_clock::now();
            if (now - scope->last_limit_warning >= std::chrono::minutes(1)) {
                scope->last_limit_warning = now;
                log::warn(log::kNetworking, "Web server has {} open connections; closing new ones",
                          scope->options.max_connections);
            }
        }
    }
}

}  // namespace

awaitable<async::ServiceResult> run_web_server(async::WebServerArgs args, std::stop_token stop,
                                               core::Sender<msg::YrpEvent> yrp_events, WebServerOptions options) {
    auto ex = co_await asio::this_coro::executor;
    // The fan-out ends once the network thread lets go of its sender.
    args.event_sender = {};
    auto scope = std::make_shared<ServerScope>();
    scope->options = std::move(options);
    scope->mode = args.webviewer_mode;
    scope->yrp_events = std::move(yrp_events);

    auto chat = platform::open_udp(ex, {.multicast_loop = false});
    if (chat)
        scope->chat_socket = std::make_shared<asio::ip::udp::socket>(std::move(*chat));
    else
        log::error(log::kNetworking, "Failed to bind ws->multicast socket: {}", chat.error().code.message());

    asio::co_spawn(ex, fan_out(std::move(args.events), scope->broadcast), asio::detached);

    auto tls = build_tls_context(scope->options.certificate());
    if (!tls) {
        log::error(log::kNetworking, "Failed to build TLS acceptor for web server: {}",
                   log::escape_control(tls.error()));
        if (args.report_fault) args.report_fault("no usable TLS certificate (" + tls.error() + "); the web server is off");
        co_await async::wait_for_stop(stop);
        scope->stop();
        co_return async::ServiceResult{};
    }
    scope->tls = std::move(*tls);

    std::shared_ptr<platform::tcp::acceptor> acceptor;
    if (auto listening = platform::listen_tcp_v4(ex, args.port, kBacklog)) {
        acceptor = std::make_shared<platform::tcp::acceptor>(std::move(*listening));
        asio::co_spawn(ex, accept_loop(scope, acceptor), asio::detached);
    } else {
        log::error(log::kNetworking, "Failed to bind web server to port {}: {}", args.port,
                   listening.error().message());
        if (args.report_fault)
            args.report_fault(fmt::format("could not listen on port {} ({}); the web server is off", args.port,
                                          listening.error().message()));
    }

    co_await async::wait_for_stop(stop);
    log::info(log::kNetworking, "Web server shutdown signal received, stopping server...");
    scope->stop();
    if (acceptor) {
        boost::system::error_code ec;
        acceptor->close(ec);
    }
    co_return async::ServiceResult{};
}

async::ServiceBody<async::WebServerArgs> make_web_service(core::Sender<msg::YrpEvent> yrp_events,
                                                          WebServerOptions options) {
    return [yrp_events = std::move(yrp_events), options = std::move(options)](async::WebServerArgs args,
                                                                              std::stop_token stop) {
        return run_web_server(std::move(args), std::move(stop), yrp_events, options);
    };
}

}  // namespace nv::web
