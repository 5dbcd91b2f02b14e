#pragma once
// A MIDI output on a JACK port, opened through the JACK API so the open can confirm that the
// client really takes part in the server's cycles before anyone calls it connected.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "midi/midi_host.h"

namespace nv::midi {

// MIDI input port names of the JACK server (empty when no server answers).
std::vector<std::string> jack_midi_destinations(const std::string& client_name);

struct JackOutOptions {
    int attempts = 3;                                  // client opens before giving up
    std::chrono::milliseconds first_cycle_wait{1000};  // for each attempt
};

// Opens a client named `client_name` with one MIDI output port, waits for its first process
// cycle (reopening a client that runs none) and connects the port to `destination`.
std::expected<std::unique_ptr<MidiOutPort>, std::string> open_jack_output(const std::string& client_name,
                                                                          const std::string& destination,
                                                                          const JackOutOptions& options = {});

}  // namespace nv::midi
