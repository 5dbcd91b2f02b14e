#include "showctl/osc/osc_listener.h"

#include <boost/asio/this_coro.hpp>
#include <vector>

#include "core/log.h"
#include "platform/udp.h"
#include "showctl/osc/osc_control.h"

namespace nv::showctl::osc {

namespace asio = boost::asio;

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

}  // namespace

asio::awaitable<async::ServiceResult> osc_listener(msg::cmd::StartOscListener args, std::stop_token stop,
                                                   Publish publish) {
    if (trim(args.listen_address).empty())
        co_return std::unexpected(
            std::string("no OSC listen address is set; pick one in Settings (OSC Listen Address). OSC input is off"));
    const std::string address = log::escape_control(args.listen_address);
    auto endpoint = platform::parse_target(args.listen_address, args.port);
    if (!endpoint)
        co_return std::unexpected(fmt::format("invalid OSC listen address {}:{} ({}); OSC input is off", address,
                                              args.port, endpoint.error()));
    const std::string where = platform::endpoint_text(*endpoint);
    auto ex = co_await asio::this_coro::executor;
    auto bound = ListenSocket::bind(ex, *endpoint);
    if (!bound)
        co_return std::unexpected(fmt::format("could not bind OSC listener to {} ({}); OSC input is off{}", where,
                                              bound.error().message(),
                                              listen_advice("OSC", listen_fault(bound.error()))));
    ListenSocket socket = std::move(*bound);
    if (is_loopback(endpoint->address()))
        log::warn(log::kNetworking, "OSC listener bound to loopback {}; OSC from other machines will not be received",
                  where);
    boost::system::error_code ec;
    auto local = socket.socket().local_endpoint(ec);
    if (ec) {
        log::info(log::kNetworking, "OSC listener bound (local addr unavailable: {})", ec.message());
    } else {
        log::info(log::kNetworking, "OSC listener bound to {}", platform::endpoint_text(local));
    }

    std::vector<std::uint8_t> buffer(65536);
    // Any sender on the network can repeat these lines at will.
    log::RateLimit decode_errors;
    for (;;) {
        auto next = receive_or_stop(socket, buffer, stop);
        auto received = co_await std::move(next);
        if (!received) co_return async::ServiceResult{};
        if (!*received) co_return std::unexpected(received->error().message());
        auto messages = decode_controls(std::span(buffer.data(), **received));
        if (!messages) {
            if (auto held = decode_errors.admit())
                log::warn(log::kSentryIgnore, "OSC decode error: {}{}", log::escape_control(messages.error()),
                          log::held_note(*held));
            continue;
        }
        for (const auto& m : *messages)
            if (auto event = control_event(m)) publish(std::move(*event));
    }
}

async::ServiceBody<msg::cmd::StartOscListener> osc_listener_service(Publish publish) {
    return [publish](msg::cmd::StartOscListener args, std::stop_token stop) {
        return osc_listener(std::move(args), std::move(stop), publish);
    };
}

}  // namespace nv::showctl::osc
