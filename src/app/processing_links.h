#pragma once
// Deck processing speaks its own small command types; the network thread and the MIDI worker own
// the full sets. These forwarders carry processing's output to them, one thread per channel, and
// end when processing's sender is gone.
#include <thread>

#include "core/channel.h"
#include "deck/network_command.h"
#include "deck/side_channels.h"
#include "midi/midi_worker.h"
#include "net/network_command.h"

namespace nv::app {

net::NetworkCommand to_network_command(deck::NetworkCommand command);

// Named "deck-net": forwards every command in order until either side is closed.
std::thread start_network_forwarder(core::Receiver<deck::NetworkCommand> from, core::Sender<net::NetworkCommand> to);

// Named "deck-midi": forwards only while a MIDI output is connected and never waits; a full queue
// drops the message, as processing's own sends do.
std::thread start_midi_forwarder(core::Receiver<deck::MidiOutCommand> from, midi::MidiManager to);

}  // namespace nv::app
