#pragma once
// Incoming MIDI: a Note On (velocity above 0), control change or program change becomes a key of the
// event_map. While a learn is pending the first such message binds the learn target instead of
// publishing; otherwise the mapped event goes onto the event bus.
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>

#include "midi/midi_message.h"
#include "msg/event_type.h"
#include "settings/midi_mapping.h"

namespace nv::midi {

struct EventMapHandle {
    mutable std::shared_mutex mutex;
    settings::EventMap map;
};

struct LearnSlot {
    mutable std::shared_mutex mutex;
    std::optional<LearnTarget> target;
};

std::optional<settings::MidiInputEvents> input_key(std::span<const std::uint8_t> message);

struct InputContext {
    std::shared_ptr<EventMapHandle> event_map;
    std::shared_ptr<LearnSlot> learn;
    std::function<void(msg::EventType)> publish;
    // Called after each learn with the whole table (the mapping file is rewritten then).
    std::function<void(const settings::MidiMappingEntries&)> save;
    // Called after each learn, once the table is saved, with the action and deck it was made for.
    std::function<void(int action, int deck)> learned;
};

void handle_input(const InputContext& context, std::span<const std::uint8_t> message);

settings::MidiMappingEntries mapping_entries(const EventMapHandle& handle);

}  // namespace nv::midi
