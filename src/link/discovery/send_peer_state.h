#pragma once
// ALIVE and RESPONSE: the program's own peer state sent through one interface registration,
// which must still be the current one when the datagram leaves.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <expected>
#include <optional>
#include <vector>

#include "link/discovery/async_send.h"
#include "link/discovery/messenger.h"

namespace nv::link {

// A measurement endpoint on 0.0.0.0 gets the interface's address; anything else is kept.
void resolve_measurement_endpoint(PeerState& state, std::uint32_t interface_address);

// Completes once the registration is no longer current; never without one.
boost::asio::awaitable<void> wait_for_registration_invalidation(std::optional<IngressRegistration> registration);

// Errors: "ingress lease was invalidated", "interface socket map is poisoned" (never here),
// "ingress socket generation is no longer registered", the socket's.
boost::asio::awaitable<std::expected<void, Error>> send_through_registration(InterfaceSocketMap& map,
                                                                             const IngressRegistration& registration,
                                                                             const std::vector<std::uint8_t>& datagram,
                                                                             boost::asio::ip::udp::endpoint to,
                                                                             AbandonWait abandon = {});

// Never fails to its caller: problems are logged at DEBUG, or silent when our state is busy.
// Returns false when `abandon` came first (nothing logged, nothing recorded).
boost::asio::awaitable<bool> send_peer_state(const Messenger& messenger, const IngressRegistration& registration,
                                             DiscoveryMessageType type, boost::asio::ip::udp::endpoint to,
                                             AbandonWait abandon = {});

// Said by send_through_registration when it was abandoned.
inline constexpr std::string_view kAbandoned = "abandoned";

}  // namespace nv::link
