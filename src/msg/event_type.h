#pragma once
// The event-bus item: numeric events (live deck, on air, Timecode B deck) and text events
// (record cue, add to setlist). Shared by the event bus, the MIDI mapping and the control inputs.
#include <cstdint>
#include <string>
#include <variant>

namespace nv::msg {

struct NumericEvent {
    std::uint32_t id = 0;
    std::uint32_t parameter = 0;
    double value = 0.0;
    bool operator==(const NumericEvent&) const = default;
};

struct StringEvent {
    std::uint32_t id = 0;
    std::uint32_t deck = 0;
    std::string text;
    bool operator==(const StringEvent&) const = default;
};

using EventType = std::variant<NumericEvent, StringEvent>;

// Event ids of the bus.
inline constexpr std::uint32_t kEventSelectLiveDeck = 0;
inline constexpr std::uint32_t kEventOnAir = 1;
inline constexpr std::uint32_t kEventRecordCue = 2;
inline constexpr std::uint32_t kEventAddToSetlist = 3;
inline constexpr std::uint32_t kEventSelectTimecodeBDeck = 4;

}  // namespace nv::msg
