#pragma once
// Events for the script engine thread: deck events (live, deck selected, track metadata, beat),
// the cue-script run request and the editor's test run, which carry no deck, and the engine's
// own shutdown.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace nv::msg {

namespace script_event {

struct Live {
    bool on_air = false;
    bool operator==(const Live&) const = default;
};
struct DeckSelected {
    bool operator==(const DeckSelected&) const = default;
};
struct Meta {
    std::string title;
    std::string artist;
    std::string album;
    bool operator==(const Meta&) const = default;
};
struct Beat {
    double bpm = 0.0;
    std::uint8_t beat = 0;  // beat in the bar
    bool operator==(const Beat&) const = default;
};
struct RunCueScript {
    std::uint32_t cue_id = 0;
    bool operator==(const RunCueScript&) const = default;
};
// A test run of the text the script editor shows; compiled for this run only.
struct RunFromEditor {
    std::string source;
    std::uint32_t cue_id = 0;
    bool operator==(const RunFromEditor&) const = default;
};
struct Shutdown {
    bool operator==(const Shutdown&) const = default;
};

}  // namespace script_event

using ScriptEventKind =
    std::variant<script_event::Live, script_event::DeckSelected, script_event::Meta, script_event::Beat,
                 script_event::RunCueScript, script_event::RunFromEditor, script_event::Shutdown>;

struct ScriptEvent {
    std::optional<std::uint8_t> deck;  // absent for RunCueScript, RunFromEditor and Shutdown
    ScriptEventKind kind;
    bool operator==(const ScriptEvent&) const = default;
};

}  // namespace nv::msg
