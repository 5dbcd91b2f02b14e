#pragma once
// One task per discovery socket: takes datagrams only while the Link gate stands at Enabled,
// finds the registration they arrived on, drops malformed and own messages, and hands the rest
// to the message handling.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "link/discovery/messenger.h"

namespace nv::link {

// The registration a datagram to `destination` on interface `arrival_index` came in on: the one
// with that address, else the lowest address on the interface; none when it is not current.
// The caller holds the map's mutex.
std::optional<IngressRegistration> resolve_ingress(const InterfaceSocketMap& map, std::uint32_t arrival_index,
                                                   std::uint32_t destination);

// Ends when its lease is invalidated, or when the gate's publisher is gone.
boost::asio::awaitable<void> discovery_receive_loop(ReceiveTaskArgs args, std::shared_ptr<Messenger> messenger);

// Starts discovery_receive_loop for the registrations the interface scan adds.
ReceiveStarter discovery_receiver(std::shared_ptr<Messenger> messenger);

}  // namespace nv::link
