#pragma once
// Art-Net output: the target derived from the chosen interface, ArtTimeCode and ArtDmx. One
// 512-slot frame is kept per universe and sent whole, so setting one channel never blacks out
// the others; a channel of 512 or more sends an all-zero universe and leaves the frame alone.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/service_args.h"
#include "msg/network_command.h"
#include "platform/interfaces.h"
#include "showctl/artnet/artnet_packets.h"

namespace nv::showctl::artnet {

using InterfaceList = std::expected<std::vector<platform::Ipv4Interface>, std::string>;
using ListInterfaces = std::function<InterfaceList()>;

// The broadcast address for output from `ip` (host order): the directed broadcast of the
// interface carrying it (255.255.255.255 when link-local or without netmask), else of the first
// interface whose subnet holds it, else `ip` with its last octet 255.
std::uint32_t broadcast_for(std::uint32_t ip, const InterfaceList& interfaces);

class ArtnetOutput {
public:
    explicit ArtnetOutput(ListInterfaces list = platform::list_ipv4_interfaces);

    // Handles SetArtnetBindAddress, SetArtnetEnabled, SendArtnetTimecode and SendArtnetDmx;
    // `general` is the network thread's send socket, used while no interface socket is bound.
    boost::asio::awaitable<void> handle(msg::NetworkCommand command, async::UdpSocketRef general);

    const std::optional<boost::asio::ip::udp::endpoint>& target() const { return target_; }
    const async::UdpSocketRef& interface_socket() const { return socket_; }

private:
    void set_bind_address(const boost::asio::any_io_executor& ex, const std::string& text);

    ListInterfaces list_;
    std::optional<boost::asio::ip::udp::endpoint> target_;
    async::UdpSocketRef socket_;
    bool enabled_ = false;
    std::map<std::uint16_t, DmxFrame> frames_;  // by 15-bit Port-Address
};

// The network thread's Art-Net output entry, holding one ArtnetOutput for the thread's life.
std::function<boost::asio::awaitable<void>(msg::NetworkCommand, async::UdpSocketRef)> artnet_output_service();

}  // namespace nv::showctl::artnet
