#include "showctl/osc/osc_listener.h"

#include <boost/asio/this_coro.hpp>
#include <vector>

#include "core/log.h"
#include "net/log_target.h"
#include "net/socket_util.h"
#include "showctl/osc/osc_control.h"

namespace nv::showctl::osc {

namespace asio = boost::asio;
using net::kLog;

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

}  // namespace

asio::awaitable<net::ServiceResult> osc_listener(net::OscListenerArgs args, net::StopReceiver stop, Publish publish) {
    if (trim(args.listen_address).empty())
        co_return std::unexpected(
            std::string("no OSC listen address is set; pick one in Settings (OSC Listen Address). OSC input is off"));
    const std::string address = log::escape_control(args.listen_address);
    auto endpoint = net::parse_target(args.listen_address, args.port);
    if (!endpoint)
        co_return std::unexpected(fmt::format("invalid OSC listen address {}:{} ({}); OSC input is off", address,
                                              args.port, endpoint.error()));
    const std::string where = net::endpoint_text(*endpoint);
    auto ex = co_await asio::this_coro::executor;
    auto bound = ListenSocket::bind(ex, *endpoint);
    if (!bound)
        co_return std::unexpected(fmt::format(
            "could not bind OSC listener to {} ({}); OSC input is off. If this machine's IP changed, re-pick the OSC "
            "listen address in settings",
            where, bound.error()));
    ListenSocket socket = std::move(*bound);
    if (is_loopback(endpoint->address()))
        log::warn(kLog, "OSC listener bound to loopback {}; OSC from other machines will not be received", where);
    boost::system::error_code ec;
    auto local = socket.socket().local_endpoint(ec);
    if (ec) {
        log::info(kLog, "OSC listener bound (local addr unavailable: {})", ec.message());
    } else {
        // A listener on one interface holds the wildcard address; name the address asked for.
        if (!endpoint->address().is_unspecified()) local.address(endpoint->address());
        log::info(kLog, "OSC listener bound to {}", net::endpoint_text(local));
    }

    StopSignal stopped(ex, std::move(stop), socket);
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        auto next = receive_or_stop(socket, buffer, stopped);
        auto received = co_await std::move(next);
        if (!received) co_return net::ServiceResult{};
        if (!*received) co_return std::unexpected(received->error().message());
        auto messages = decode_controls(std::span(buffer.data(), **received));
        if (!messages) {
            log::warn(kLog, "OSC decode error: {}", messages.error());
            continue;
        }
        for (const auto& m : *messages)
            if (auto event = control_event(m)) publish(std::move(*event));
    }
}

net::ServiceBody<net::OscListenerArgs> osc_listener_service(Publish publish) {
    return [publish](net::OscListenerArgs args, net::StopReceiver stop) {
        return osc_listener(std::move(args), std::move(stop), publish);
    };
}

}  // namespace nv::showctl::osc
