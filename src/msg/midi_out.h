#pragma once
// Items of the MIDI worker's output channel. Deck processing sends Timecode, Beat and Tempo into
// it directly; the script API and Apply send the rest.
#include <cstdint>
#include <variant>

namespace nv::msg {

namespace midi_out {
struct NoteOn {
    std::uint8_t channel = 0, note = 0, velocity = 0;
    bool operator==(const NoteOn&) const = default;
};
struct NoteOff {
    std::uint8_t channel = 0, note = 0;
    bool operator==(const NoteOff&) const = default;
};
struct ControlChange {
    std::uint8_t channel = 0, controller = 0, value = 0;
    bool operator==(const ControlChange&) const = default;
};
struct ProgramChange {
    std::uint8_t channel = 0, program = 0;
    bool operator==(const ProgramChange&) const = default;
};
struct Timecode {
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0, rate = 0;
    bool operator==(const Timecode&) const = default;
};
struct Beat {
    bool operator==(const Beat&) const = default;
};
struct Tempo {
    double bpm = 0.0;
    bool operator==(const Tempo&) const = default;
};
// Turn sending MIDI clock / MIDI Time Code on or off (Apply).
struct ClockSwitch {
    bool on = false;
    bool operator==(const ClockSwitch&) const = default;
};
struct TimecodeSwitch {
    bool on = false;
    bool operator==(const TimecodeSwitch&) const = default;
};
}  // namespace midi_out

using MidiOutMessage =
    std::variant<midi_out::NoteOn, midi_out::NoteOff, midi_out::ControlChange, midi_out::ProgramChange,
                 midi_out::Timecode, midi_out::Beat, midi_out::Tempo, midi_out::ClockSwitch, midi_out::TimecodeSwitch>;

}  // namespace nv::msg
