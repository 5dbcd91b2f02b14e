#pragma once
// The sACN control input: one slot of one universe picks the live deck.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "async/service_args.h"
#include "msg/network_command.h"
#include "platform/interfaces.h"
#include "showctl/control_input.h"

namespace nv::showctl::sacn {

using InterfaceList = std::expected<std::vector<platform::Ipv4Interface>, std::string>;
using ListInterfaces = std::function<InterfaceList()>;

// The addresses an all-interfaces listener joins on: IPv4, up, not 127.x, the first address
// of each interface name.
std::vector<std::uint32_t> join_addresses(const InterfaceList& interfaces);

// Joins the universe, then publishes the watched slot's changes until stopped. The error is
// the text the network thread logs after "sACN Listener error: ".
boost::asio::awaitable<async::ServiceResult> sacn_listener(msg::cmd::StartSacnListener args, std::stop_token stop,
                                                           Publish publish,
                                                           ListInterfaces list = platform::list_ipv4_interfaces);

async::ServiceBody<msg::cmd::StartSacnListener> sacn_listener_service(Publish publish);

}  // namespace nv::showctl::sacn
