#pragma once
// The OSC, Art-Net and sACN services as the network thread's service bodies.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

#include "async/channel.h"
#include "async/service_args.h"
#include "msg/network_command.h"

namespace nv::bus {
class Mediator;
}

namespace nv::showctl {

struct ShowControlServices {
    async::ServiceBody<msg::cmd::StartOscListener> osc_listener;
    async::ServiceBody<msg::cmd::StartArtnetListener> artnet_listener;
    async::ServiceBody<msg::cmd::StartSacnListener> sacn_listener;
    // Runs for the network thread's life; ends when every command sender is gone.
    std::function<boost::asio::awaitable<void>(async::AsyncReceiver<msg::SacnCommand>)> sacn_sender;
    // Art-Net output commands (timecode, DMX, bind address, enable).
    std::function<boost::asio::awaitable<void>(msg::NetworkCommand, async::UdpSocketRef)> artnet_output;
};

// The listeners publish on `bus`.
ShowControlServices make_show_control_services(std::shared_ptr<bus::Mediator> bus);

}  // namespace nv::showctl
