#pragma once
// midi_mapping.json: the MIDI input table (note, control change or program change on a channel
// → event-bus event), read once at start and written once at exit.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "msg/event_type.h"
#include "settings/json_reader.h"

namespace nv::settings {

struct MidiNote {
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
    bool operator==(const MidiNote&) const = default;
};
struct MidiCc {
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    bool operator==(const MidiCc&) const = default;
};
struct MidiProgram {
    std::uint8_t channel = 0;
    std::uint8_t program = 0;
    bool operator==(const MidiProgram&) const = default;
};

using MidiInputEvents = std::variant<MidiNote, MidiCc, MidiProgram>;

struct MidiInputEventsHash {
    std::size_t operator()(const MidiInputEvents& key) const;
};

using EventMap = std::unordered_map<MidiInputEvents, msg::EventType, MidiInputEventsHash>;
using MidiMappingEntries = std::vector<std::pair<MidiInputEvents, msg::EventType>>;

// <config>/midi_mapping.json; nothing without a configuration directory.
std::optional<std::filesystem::path> midi_mapping_path();

// The whole file or nothing; a later entry for the same input replaces an earlier one.
std::expected<EventMap, JsonError> parse_midi_mapping(std::string_view text);
// Pretty-printed array of [input, event] pairs; fails for a non-finite numeric value.
std::expected<std::string, std::string> midi_mapping_to_json(const MidiMappingEntries& entries);

// Start-up read. A missing file gives an empty table silently; a file that cannot be read or
// parsed ends start-up as settings.json does, and stays untouched: "cannot read <path>: <why>"
// or "<path>:<line>:<column>: <message>".
std::expected<EventMap, std::string> load_midi_mapping(const std::filesystem::path& path);
std::expected<EventMap, std::string> load_midi_mapping();

// Exit write, through a temporary sibling. Logs "Failed to serialize MIDI mapping: ..." or
// "Failed to write MIDI mapping file: ..." itself; returns whether the file was written.
bool save_midi_mapping(const std::filesystem::path& path, const MidiMappingEntries& entries);
// Without a configuration directory: WARN "No config dir; skipping MIDI mapping save".
bool save_midi_mapping(const MidiMappingEntries& entries);

MidiMappingEntries entries_of(const EventMap& map);

}  // namespace nv::settings
