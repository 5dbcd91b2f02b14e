#pragma once
// The OSC control input: one listener task on the network runtime.
#include <boost/asio/awaitable.hpp>

#include "async/service_args.h"
#include "msg/network_command.h"
#include "showctl/control_input.h"

namespace nv::showctl::osc {

// Binds, then publishes one event per accepted message until stopped. The error is the text
// the network thread logs after "OSC Listener error: ".
boost::asio::awaitable<async::ServiceResult> osc_listener(msg::cmd::StartOscListener args, std::stop_token stop,
                                                          Publish publish);

async::ServiceBody<msg::cmd::StartOscListener> osc_listener_service(Publish publish);

}  // namespace nv::showctl::osc
