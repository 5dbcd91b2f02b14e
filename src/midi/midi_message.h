#pragma once
// Items of the MIDI worker's two channels: output messages (from deck processing, the script API and
// Apply) and device commands (from Apply and the windows' MIDI handlers).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "msg/event_type.h"
#include "msg/midi_out.h"

namespace nv::midi {

// The output messages are deck processing's own: it sends into the worker's channel directly.
namespace out = msg::midi_out;
using msg::MidiOutMessage;

// Wire bytes of the channel messages; data bytes masked to 7 bits, channels to 4.
std::vector<std::uint8_t> encode(const out::NoteOn& m);
std::vector<std::uint8_t> encode(const out::NoteOff& m);
std::vector<std::uint8_t> encode(const out::ControlChange& m);
std::vector<std::uint8_t> encode(const out::ProgramChange& m);

// What MIDI learn binds the next control to.
struct LearnTarget {
    msg::EventType event;
    int action = 0;
    int deck = 0;
};

// Actions of the MIDI mapping window: 1 live deck, 2 record cue, 3 add to setlist, 4 Timecode B deck.
std::optional<LearnTarget> learn_target_for(int action, int deck);

namespace command {
struct SelectOutput {
    std::string name;
};
struct SelectInput {
    std::string name;
};
struct Disable {};
struct StartLearn {
    LearnTarget target;
};
struct StopLearn {};
}  // namespace command

using MidiCommand = std::variant<command::SelectOutput, command::SelectInput, command::Disable, command::StartLearn,
                                 command::StopLearn>;

}  // namespace nv::midi
