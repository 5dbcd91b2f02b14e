#pragma once
// The node graph of one script: nodes with argument rows, pins numbered per node, and the wires
// between them. Plain values owned by the graph; nothing is shared.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nv::visual {

using PinId = std::uint32_t;

inline constexpr std::size_t MAX_NODE_ARGS = 30;
inline constexpr std::uint32_t PINS_PER_NODE = 64;
inline constexpr std::uint32_t PIN_FLOW_IN = 0;
inline constexpr std::uint32_t PIN_FLOW_OUT = 1;
inline constexpr std::uint32_t PIN_FIRST_INPUT = 2;
inline constexpr std::uint32_t PIN_VALUE_OUT = 32;
inline constexpr std::uint32_t PIN_FIRST_OUTPUT = 34;
// The editor's rows carry pins as signed 32-bit numbers, so no node id may go past this.
inline constexpr std::uint64_t MAX_NODE_ID = 0x7FFFFFFFull / PINS_PER_NODE;

enum class NodeClass : std::uint8_t {
    EventHandler = 0,
    Call = 1,
    Flow = 2,
    Variable = 3,
    RawLua = 4,
    Function = 5,
    Entry = 6,
    Expression = 7,
};

enum class PinKind : std::uint8_t { Flow, Value };

struct GraphArg {
    std::string name;
    std::string value;
    std::string quote;
    bool has_input = false;
    bool has_output = false;
    bool is_branch = false;
    bool value_editable = false;
    bool quotable = false;
    bool order_choice = false;

    bool operator==(const GraphArg&) const = default;
};

struct GraphNode {
    std::string kind;
    std::string label;
    std::vector<GraphArg> args;
    std::string comment_before;
    std::string comment_after;
    std::string comment_end;
    std::uint32_t id = 0;
    bool has_flow_in = false;
    bool has_flow_out = false;
    std::uint8_t category = 0;

    NodeClass node_class() const { return static_cast<NodeClass>(category); }
    bool operator==(const GraphNode&) const = default;
};

struct GraphWire {
    PinId from = 0;
    PinId to = 0;
    bool is_flow = false;
    bool in_expression = false;

    bool operator==(const GraphWire&) const = default;
};

struct ScriptGraph {
    std::vector<GraphNode> nodes;
    std::vector<GraphWire> wires;

    // Lookup by id: graphs read back from the editor keep ids that need not follow list order.
    const GraphNode* find_node(std::uint32_t id) const;
};

struct ParsedScript {
    ScriptGraph graph;
    std::vector<std::string> errors;
};

// Pin arithmetic in 64 bits; callers keep node ids within MAX_NODE_ID, so the result fits.
constexpr PinId pin_id(std::uint64_t node, std::uint64_t slot) {
    return static_cast<PinId>(node * PINS_PER_NODE + slot);
}
constexpr std::uint32_t pin_node(PinId pin) { return pin / PINS_PER_NODE; }
constexpr std::uint32_t pin_slot(PinId pin) { return pin % PINS_PER_NODE; }
// The signed form the editor's rows use, or nothing when the pin does not fit.
std::optional<std::int32_t> pin_as_row(std::uint64_t pin);

// The pin a slot stands for on this node: its kind, or nothing when the node has no such pin.
std::optional<PinKind> pin_kind(const GraphNode& node, std::uint32_t slot);
// Whether a pin is an output (a wire may start there) rather than an input.
bool is_output_slot(std::uint32_t slot);

// An input row; a one-line quoted literal is kept as its inner text and quote. The name is taken
// by value, so an owned string moves in and borrowed text is copied.
GraphArg make_arg(std::string name, std::string_view value);
// The single unnamed text row of "raw", "raw::" and "comment" nodes.
GraphArg text_row(std::string_view value);
std::string arg_lua_text(const GraphArg& arg);

struct KindKeyParts {
    std::string_view first;
    std::string_view second;
    bool parenthesized = false;
};
KindKeyParts split_kind_key(std::string_view kind);

bool is_lua_keyword(std::string_view text);
bool is_lua_identifier(std::string_view text);

GraphArg default_loop_variable(std::string_view loop_kind, std::string_view name, std::size_t index, std::size_t count);
GraphArg order_argument(std::string_view loop_kind);
std::string_view foreach_title(std::string_view loop_kind);

struct QuotedString {
    char quote = '"';
    std::string_view inner;
};
std::optional<QuotedString> unquote_lua_string(std::string_view text);

// Blank characters as Lua reads them.
bool is_lua_space(char c);
std::string_view trim(std::string_view text);

}  // namespace nv::visual
