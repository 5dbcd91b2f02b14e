#include "showctl/artnet/artnet_listener.h"

#include <boost/asio/this_coro.hpp>
#include <vector>

#include "core/log.h"
#include "net/log_target.h"
#include "net/socket_util.h"
#include "showctl/artnet/artnet_packets.h"

namespace nv::showctl::artnet {

namespace asio = boost::asio;
using net::kLog;

asio::awaitable<net::ServiceResult> artnet_listener(net::ArtnetListenerArgs args, net::StopReceiver stop,
                                                    Publish publish) {
    const std::string address = args.listen_address.empty() ? std::string("0.0.0.0") : args.listen_address;
    auto endpoint = net::parse_target(address, kPort);
    if (!endpoint)
        co_return std::unexpected(fmt::format("invalid Art-Net listen address {} ({}); Art-Net input is off",
                                              log::escape_control(address), endpoint.error()));
    const std::string where = net::endpoint_text(*endpoint);
    auto ex = co_await asio::this_coro::executor;
    auto bound = ListenSocket::bind(ex, *endpoint);
    if (!bound)
        co_return std::unexpected(
            fmt::format("could not bind Art-Net listener to {} ({}); Art-Net input is off. If this machine's IP "
                        "changed, re-pick the Art-Net listen address in settings",
                        where, bound.error()));
    ListenSocket socket = std::move(*bound);
    if (is_loopback(endpoint->address()))
        log::warn(kLog, "Art-Net listener bound to loopback {}; Art-Net from other machines will not be received",
                  where);
    log::info(kLog, "Art-Net listener bound to {}", where);

    StopSignal stopped(ex, std::move(stop), socket);
    std::vector<std::uint8_t> buffer(1024);
    SlotWatch watch;
    for (;;) {
        auto next = receive_or_stop(socket, buffer, stopped);
        auto received = co_await std::move(next);
        if (!received) co_return net::ServiceResult{};
        if (!*received) co_return std::unexpected(received->error().message());
        auto value = watched_slot(std::span(buffer.data(), **received), args.subnet, args.universe, args.channel);
        if (!value) continue;
        if (auto event = watch.take(*value)) publish(std::move(*event));
    }
}

net::ServiceBody<net::ArtnetListenerArgs> artnet_listener_service(Publish publish) {
    return [publish](net::ArtnetListenerArgs args, net::StopReceiver stop) {
        return artnet_listener(std::move(args), std::move(stop), publish);
    };
}

}  // namespace nv::showctl::artnet
