#pragma once
// What a received discovery message does: an ALIVE is answered with a RESPONSE to its sender and,
// like a RESPONSE, handed to the peer gateway as a peer state; a BYEBYE goes to the gateway.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <optional>
#include <span>

#include "link/discovery/async_send.h"
#include "link/discovery/messenger.h"

namespace nv::link {

// Each may be abandoned where it would wait (a RESPONSE not yet sent, a full gateway channel):
// `abandon` completes when it must stop.
boost::asio::awaitable<void> receive_peer_state(const DiscoveryHeader& header, std::span<const std::uint8_t> payload,
                                                core::Sender<GatewayMessage>& gateway_messages,
                                                AbandonWait abandon = {});
boost::asio::awaitable<void> forward_byebye(const NodeId& node, core::Sender<GatewayMessage>& gateway_messages,
                                            AbandonWait abandon = {});

boost::asio::awaitable<void> handle_discovery_message(DiscoveryHeader header, std::span<const std::uint8_t> payload,
                                                      boost::asio::ip::udp::endpoint sender, bool link_enabled,
                                                      std::optional<IngressRegistration> ingress,
                                                      std::shared_ptr<Messenger> messenger, AbandonWait abandon = {});

}  // namespace nv::link
