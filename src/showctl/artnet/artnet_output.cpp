#include "showctl/artnet/artnet_output.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/log.h"
#include "platform/udp.h"

namespace nv::showctl::artnet {

namespace asio = boost::asio;
using asio::ip::udp;

std::uint32_t broadcast_for(std::uint32_t ip, const InterfaceList& interfaces) {
    if (interfaces) {
        for (const auto& i : *interfaces) {
            if (i.address != ip) continue;
            if ((ip >> 16) == 0xA9FE || i.netmask == 0) return 0xFFFFFFFFu;
            return ip | ~i.netmask;
        }
        for (const auto& i : *interfaces)
            if (i.netmask != 0 && (i.address & i.netmask) == (ip & i.netmask)) return ip | ~i.netmask;
    }
    return ip | 0xFFu;
}

ArtnetOutput::ArtnetOutput(ListInterfaces list) : list_(std::move(list)) {}

void ArtnetOutput::set_bind_address(const asio::any_io_executor& ex, const std::string& text) {
    auto parsed = platform::parse_target(text, kPort);
    if (!parsed) {
        log::error(log::kNetworking, "Invalid Art-Net target address {}: {}", log::escape_control(text),
                   parsed.error());
        return;
    }
    if (parsed->address().is_v6()) {
        target_ = *parsed;
        return;
    }
    const auto ip = parsed->address().to_v4();
    const bool loopback = (ip.to_uint() >> 24) == 127;
    const std::string ip_text = ip.to_string();
    auto bound = platform::bind_udp(ex, ip_text, 0);
    if (!bound) {
        socket_.reset();
        log::error(log::kNetworking, "Failed to bind Art-Net socket to {}: {} (falling back to default routing)",
                   ip_text, bound.error().message());
    } else {
        if (!loopback)
            if (auto ec = platform::enable_broadcast(*bound))
                log::error(log::kNetworking, "Failed to set broadcast on Art-Net socket: {}", ec.message());
        socket_ = std::make_shared<udp::socket>(std::move(*bound));
        log::info(log::kNetworking, "Art-Net send bound to interface {} (broadcast={})", ip_text, !loopback);
    }
    if (loopback) {
        target_ = udp::endpoint(ip, kPort);
        log::info(log::kNetworking, "Art-Net target {} is loopback -> unicast (no broadcast)", ip_text);
        return;
    }
    const asio::ip::address_v4 b(broadcast_for(ip.to_uint(), list_()));
    target_ = udp::endpoint(b, kPort);
    log::info(log::kNetworking, "Art-Net target {} -> broadcast {}", ip_text, b.to_string());
}

namespace {

asio::awaitable<void> send_dmx(std::vector<std::uint8_t> packet, async::UdpSocketRef socket, udp::endpoint target) {
    auto [ec, n] = co_await socket->async_send_to(asio::buffer(packet), target, asio::as_tuple(asio::use_awaitable));
    if (ec) log::error(log::kNetworking, "Failed to send Art-Net DMX packet: {}", ec.message());
}

}  // namespace

asio::awaitable<void> ArtnetOutput::handle(msg::NetworkCommand command, async::UdpSocketRef general) {
    auto ex = co_await asio::this_coro::executor;
    if (auto* c = std::get_if<msg::cmd::SetArtnetBindAddress>(&command)) {
        set_bind_address(ex, c->address);
    } else if (auto* c = std::get_if<msg::cmd::SetArtnetEnabled>(&command)) {
        enabled_ = c->enabled;
    } else if (auto* c = std::get_if<msg::cmd::SendArtnetTimecode>(&command)) {
        if (!enabled_ || !target_) co_return;
        auto socket = socket_ ? socket_ : general;
        const auto packet = build_timecode(c->hours, c->minutes, c->seconds, c->frames, c->frame_rate);
        auto [ec, n] =
            co_await socket->async_send_to(asio::buffer(packet), *target_, asio::as_tuple(asio::use_awaitable));
        if (ec) log::error(log::kNetworking, "Failed to send Art-Net timecode packet: {}", ec.message());
    } else if (auto* c = std::get_if<msg::cmd::SendArtnetDmx>(&command)) {
        if (!target_) co_return;
        // Bit 15 is not sent, so 0x8001 and 0x0001 are one universe on the wire and share a frame.
        const auto universe = static_cast<std::uint16_t>(c->universe & 0x7FFF);
        // A slot past the frame sends an all-zero universe of its own; the kept frame stays as it is.
        const DmxFrame blank{};
        const DmxFrame* frame = &blank;
        if (c->channel < kSlots) {
            auto& kept = frames_[universe];
            kept[c->channel] = c->value;
            frame = &kept;
        }
        // A task of its own: the command loop does not wait for the send.
        asio::co_spawn(ex, send_dmx(build_dmx(universe, *frame), socket_ ? socket_ : general, *target_),
                       asio::detached);
    }
}

std::function<asio::awaitable<void>(msg::NetworkCommand, async::UdpSocketRef)> artnet_output_service() {
    auto output = std::make_shared<ArtnetOutput>();
    return [output](msg::NetworkCommand command, async::UdpSocketRef general) {
        return output->handle(std::move(command), std::move(general));
    };
}

}  // namespace nv::showctl::artnet
