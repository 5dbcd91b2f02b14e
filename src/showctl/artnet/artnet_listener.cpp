#include "showctl/artnet/artnet_listener.h"

#include <boost/asio/this_coro.hpp>
#include <vector>

#include "core/log.h"
#include "platform/udp.h"
#include "showctl/artnet/artnet_packets.h"

namespace nv::showctl::artnet {

namespace asio = boost::asio;

asio::awaitable<async::ServiceResult> artnet_listener(msg::cmd::StartArtnetListener args, std::stop_token stop,
                                                      Publish publish) {
    const std::string address = args.listen_address.empty() ? std::string("0.0.0.0") : args.listen_address;
    auto endpoint = platform::parse_target(address, kPort);
    if (!endpoint)
        co_return std::unexpected(fmt::format("invalid Art-Net listen address {} ({}); Art-Net input is off",
                                              log::escape_control(address), endpoint.error()));
    const std::string where = platform::endpoint_text(*endpoint);
    auto ex = co_await asio::this_coro::executor;
    auto bound = ListenSocket::bind(ex, *endpoint);
    if (!bound)
        co_return std::unexpected(fmt::format("could not bind Art-Net listener to {} ({}); Art-Net input is off{}",
                                              where, bound.error().message(),
                                              listen_advice("Art-Net", listen_fault(bound.error()))));
    ListenSocket socket = std::move(*bound);
    if (is_loopback(endpoint->address()))
        log::warn(log::kNetworking,
                  "Art-Net listener bound to loopback {}; Art-Net from other machines will not be received", where);
    log::info(log::kNetworking, "Art-Net listener bound to {}", where);

    std::vector<std::uint8_t> buffer(1024);
    SlotWatch watch;
    for (;;) {
        auto next = receive_or_stop(socket, buffer, stop);
        auto received = co_await std::move(next);
        if (!received) co_return async::ServiceResult{};
        if (!*received) co_return std::unexpected(received->error().message());
        auto value = watched_slot(std::span(buffer.data(), **received), args.subnet, args.universe, args.channel);
        if (!value) continue;
        if (auto event = watch.take(*value)) publish(std::move(*event));
    }
}

async::ServiceBody<msg::cmd::StartArtnetListener> artnet_listener_service(Publish publish) {
    return [publish](msg::cmd::StartArtnetListener args, std::stop_token stop) {
        return artnet_listener(std::move(args), std::move(stop), publish);
    };
}

}  // namespace nv::showctl::artnet
