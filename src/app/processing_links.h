#pragma once
// Deck processing speaks its own small network command type; the network thread owns the full
// set. This forwarder carries processing's commands to it and ends when processing's sender is gone.
#include <thread>

#include "core/channel.h"
#include "deck/network_command.h"
#include "net/network_command.h"

namespace nv::app {

net::NetworkCommand to_network_command(deck::NetworkCommand command);

// Named "deck-net": forwards every command in order until either side is closed.
std::thread start_network_forwarder(core::Receiver<deck::NetworkCommand> from, core::Sender<net::NetworkCommand> to);

}  // namespace nv::app
