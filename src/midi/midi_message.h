#pragma once
// Items of the MIDI worker's two channels: output messages (from deck processing, the script API and
// Apply) and device commands (from Apply and the windows' MIDI handlers).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/event_type.h"
#include "deck/side_channels.h"

namespace nv::midi {

namespace out {
struct NoteOn {
    std::uint8_t channel = 0, note = 0, velocity = 0;
};
struct NoteOff {
    std::uint8_t channel = 0, note = 0;
};
struct ControlChange {
    std::uint8_t channel = 0, controller = 0, value = 0;
};
struct ProgramChange {
    std::uint8_t channel = 0, program = 0;
};
// Turn sending MIDI clock / MIDI Time Code on or off (Apply).
struct ClockSwitch {
    bool on = false;
};
struct TimecodeSwitch {
    bool on = false;
};
}  // namespace out

// Timecode, Beat and Tempo are what deck processing sends, in its own types.
using MidiOutMessage =
    std::variant<out::NoteOn, out::NoteOff, out::ControlChange, out::ProgramChange, deck::midi_out::Timecode,
                 deck::midi_out::Beat, deck::midi_out::Tempo, out::ClockSwitch, out::TimecodeSwitch>;

MidiOutMessage to_message(const deck::MidiOutCommand& command);

// Wire bytes of the channel messages; data bytes masked to 7 bits, channels to 4.
std::vector<std::uint8_t> encode(const out::NoteOn& m);
std::vector<std::uint8_t> encode(const out::NoteOff& m);
std::vector<std::uint8_t> encode(const out::ControlChange& m);
std::vector<std::uint8_t> encode(const out::ProgramChange& m);

// What MIDI learn binds the next control to.
struct LearnTarget {
    core::EventType event;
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
