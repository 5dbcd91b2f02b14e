#pragma once
// The documentation of the script API and of the event functions, as the node editor shows it:
// constant data, never read by the engine (a function works whether or not it is listed here).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nv::script_docs {

enum class ValueKind : std::uint8_t { Number = 0, Text = 1, Bool = 2, Table = 3, Any = 4 };

struct ParamDoc {
    std::string_view name;
    std::string_view example;  // a Lua expression: 1, "/cue", title, { 255, 0, 0 }, true
    std::string_view hint;     // may be empty
    ValueKind kind;
};

struct ApiFunctionDoc {
    std::string_view name;  // as a script calls it: "sendOSC", "table.insert"
    std::string_view title;
    std::string_view category;  // "Output", "Debug", "Decks", "Text", "Tables" or "Math"
    std::string_view help;
    std::span<const ParamDoc> params;
    std::uint8_t optional_count;  // trailing parameters that may be left out
    std::optional<ParamDoc> variadic;
    std::optional<ValueKind> returns;  // none: the function returns nothing
};

struct EventDoc {
    std::string_view name;
    std::string_view title;
    std::string_view help;
    std::span<const ParamDoc> params;  // in the order the handler receives them
};

// 25 entries, in palette order.
std::span<const ApiFunctionDoc> api_docs();
// onBeat, onMeta, onLive, onDeckSelected.
std::span<const EventDoc> event_docs();

}  // namespace nv::script_docs
