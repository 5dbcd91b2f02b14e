#pragma once
// Value types of pins and parameters, call signatures, and the table of functions a script defines.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "visual/graph.h"

namespace nv::visual {

enum class ValueType : std::uint8_t { Number = 0, String = 1, Bool = 2, Table = 3, Any = 4, None = 5 };

// None is never shown or compared: it counts as Any.
constexpr ValueType shown_type(ValueType t) { return t == ValueType::None ? ValueType::Any : t; }
std::string_view display_name(ValueType t);
std::string_view type_phrase(ValueType t);
// The number the editor's rows carry for pin colours (Any and Table swap places here).
std::int32_t ui_type_index(ValueType t);

struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Rgba&) const = default;
};
Rgba wire_colour(ValueType t);

struct SignatureParam {
    std::string name;
    std::string default_text;  // Lua source put into a fresh argument
    ValueType type = ValueType::Any;
    bool operator==(const SignatureParam&) const = default;
};

enum class SignatureSource : std::uint8_t { Catalogue = 0, EventHandler = 1, ScriptFunction = 2, Unknown = 3 };

struct CallSignature {
    std::string title;
    std::vector<SignatureParam> params;
    std::optional<SignatureParam> vararg;
    std::uint32_t optional_count = 0;
    SignatureSource source = SignatureSource::Unknown;
    bool operator==(const CallSignature&) const = default;
};

// Function name to signature, for the named functions a script defines itself.
using ScriptFunctionTable = std::map<std::string, CallSignature, std::less<>>;

void add_script_function(ScriptFunctionTable& table, std::string_view name, std::span<const std::string_view> params);
ScriptFunctionTable collect_script_functions(std::span<const GraphNode> nodes);

}  // namespace nv::visual
