#pragma once
// The Art-Net control input: one ArtDmx slot picks the live deck.
#include <boost/asio/awaitable.hpp>

#include "net/services.h"
#include "showctl/control_input.h"

namespace nv::showctl::artnet {

// Binds port 6454, then publishes the watched slot's changes until stopped. The error is the
// text the network thread logs after "Artnet Listener error: ".
boost::asio::awaitable<net::ServiceResult> artnet_listener(net::ArtnetListenerArgs args, net::StopReceiver stop,
                                                           Publish publish);

net::ServiceBody<net::ArtnetListenerArgs> artnet_listener_service(Publish publish);

}  // namespace nv::showctl::artnet
