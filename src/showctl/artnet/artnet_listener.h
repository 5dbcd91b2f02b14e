#pragma once
// The Art-Net control input: one ArtDmx slot picks the live deck.
#include <boost/asio/awaitable.hpp>

#include "async/service_args.h"
#include "msg/network_command.h"
#include "showctl/control_input.h"

namespace nv::showctl::artnet {

// Binds port 6454, then publishes the watched slot's changes until stopped. The error is the
// text the network thread logs after "Artnet Listener error: ".
boost::asio::awaitable<async::ServiceResult> artnet_listener(msg::cmd::StartArtnetListener args, std::stop_token stop,
                                                             Publish publish);

async::ServiceBody<msg::cmd::StartArtnetListener> artnet_listener_service(Publish publish);

}  // namespace nv::showctl::artnet
