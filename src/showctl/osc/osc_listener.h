#pragma once
// The OSC control input: one listener task on the network runtime.
#include <boost/asio/awaitable.hpp>

#include "net/services.h"
#include "showctl/control_input.h"

namespace nv::showctl::osc {

// Binds, then publishes one event per accepted message until stopped. The error is the text
// the network thread logs after "OSC Listener error: ".
boost::asio::awaitable<net::ServiceResult> osc_listener(net::OscListenerArgs args, net::StopReceiver stop,
                                                        Publish publish);

net::ServiceBody<net::OscListenerArgs> osc_listener_service(Publish publish);

}  // namespace nv::showctl::osc
