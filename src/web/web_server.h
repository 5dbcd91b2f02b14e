#pragma once
// The web viewer server as the network thread's service: HTTPS on every IPv4 interface with the
// page, its assets and the live WebSocket stream.
#include <boost/asio/awaitable.hpp>
#include <stop_token>

#include "async/service_args.h"
#include "core/channel.h"
#include "msg/yrp_event.h"
#include "web/server_options.h"

namespace nv::web {

// Runs until stop is requested; the stop closes every connection and session of this server.
boost::asio::awaitable<async::ServiceResult> run_web_server(async::WebServerArgs args, std::stop_token stop,
                                                            core::Sender<msg::YrpEvent> yrp_events,
                                                            WebServerOptions options);

// The body of the network thread's `web_server` entry; browsers' chat goes to `yrp_events`.
async::ServiceBody<async::WebServerArgs> make_web_service(core::Sender<msg::YrpEvent> yrp_events,
                                                          WebServerOptions options = {});

}  // namespace nv::web
