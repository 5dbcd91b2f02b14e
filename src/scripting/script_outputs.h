#pragma once
// What the script API's native functions reach outside the VM: the network thread, the MIDI
// worker's output, the event bus and the deck numbers. Handed to the engine at creation; a handle
// left empty makes its functions drop what they send (MIDI: no output connected).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bus/mediator.h"
#include "core/channel.h"
#include "core/log.h"
#include "msg/midi_out.h"
#include "msg/network_command.h"
#include "scripting/script_errors.h"

namespace nv::scripting {

struct ScriptOutputs {
    core::Sender<msg::NetworkCommand> network;
    core::Sender<msg::MidiOutMessage> midi;
    std::shared_ptr<const std::atomic<bool>> midi_connected;  // true while a MIDI output port is open
    std::shared_ptr<bus::Mediator> mediator;
    std::shared_ptr<const std::atomic<std::uint8_t>> deck_count;
    std::shared_ptr<const std::atomic<std::uint8_t>> live_deck;
    // Why sendOSC's message would not go out now (OSC off, no usable target, sends failing); empty
    // when it would, or when nothing is known (left unset). Any thread.
    std::function<std::string()> osc_output_block;
    // How often a send that cannot go out is said in the console: a script sending in a loop says it
    // a few times, then once every few seconds.
    std::shared_ptr<log::RateLimit> unsent_notes = std::make_shared<log::RateLimit>(std::chrono::seconds(5), 3);
};

// What native functions may hold on to; lives in the engine as long as the VM.
struct ApiHandles {
    const ConsoleSlot* console = nullptr;
    std::atomic<bool>* in_deck_selected = nullptr;
    ScriptOutputs* outputs = nullptr;
};

}  // namespace nv::scripting
