#include "visual/graph.h"

#include <algorithm>
#include <array>

namespace nv::visual {

const GraphNode* ScriptGraph::find_node(std::uint32_t id) const {
    auto it = std::find_if(nodes.begin(), nodes.end(), [&](const GraphNode& n) { return n.id == id; });
    return it == nodes.end() ? nullptr : &*it;
}

std::optional<std::int32_t> pin_as_row(std::uint64_t pin) {
    if (pin > 0x7FFFFFFFull) return std::nullopt;
    return static_cast<std::int32_t>(pin);
}

std::optional<PinKind> pin_kind(const GraphNode& node, std::uint32_t slot) {
    if (slot == PIN_FLOW_IN) return node.has_flow_in ? std::optional(PinKind::Flow) : std::nullopt;
    if (slot == PIN_FLOW_OUT) return node.has_flow_out ? std::optional(PinKind::Flow) : std::nullopt;
    if (slot >= PIN_FIRST_INPUT && slot < PIN_VALUE_OUT) {
        std::size_t i = slot - PIN_FIRST_INPUT;
        if (i < node.args.size() && node.args[i].has_input) return PinKind::Value;
        return std::nullopt;
    }
    if (slot == PIN_VALUE_OUT)
        return node.node_class() == NodeClass::Expression ? std::optional(PinKind::Value) : std::nullopt;
    if (slot >= PIN_FIRST_OUTPUT && slot < PINS_PER_NODE) {
        std::size_t i = slot - PIN_FIRST_OUTPUT;
        if (i >= node.args.size()) return std::nullopt;
        if (node.args[i].is_branch) return PinKind::Flow;
        if (node.args[i].has_output) return PinKind::Value;
    }
    return std::nullopt;
}

bool is_output_slot(std::uint32_t slot) {
    return slot == PIN_FLOW_OUT || slot == PIN_VALUE_OUT || (slot >= PIN_FIRST_OUTPUT && slot < PINS_PER_NODE);
}

bool is_lua_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_lua_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_lua_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<QuotedString> unquote_lua_string(std::string_view text) {
    text = trim(text);
    if (text.size() < 2) return std::nullopt;
    char q = text.front();
    if ((q != '"' && q != '\'') || text.back() != q) return std::nullopt;
    std::string_view inner = text.substr(1, text.size() - 2);
    bool escaped = false;
    for (char c : inner) {
        if (c == '\\' && !escaped) {
            escaped = true;
            continue;
        }
        if (c == '\n') return std::nullopt;
        if (c == q && !escaped) return std::nullopt;
        escaped = false;
    }
    if (escaped) return std::nullopt;
    return QuotedString{q, inner};
}

namespace {

GraphArg input_row(std::string name, std::string_view value) {
    GraphArg a;
    a.name = std::move(name);
    if (auto q = unquote_lua_string(value)) {
        a.value = std::string(q->inner);
        a.quote = std::string(1, q->quote);
    } else {
        a.value = std::string(value);
    }
    a.has_input = true;
    a.value_editable = true;
    a.quotable = true;
    return a;
}

}  // namespace

GraphArg make_arg(std::string name, std::string_view value) { return input_row(std::move(name), value); }

GraphArg text_row(std::string_view value) {
    GraphArg a;
    a.value = std::string(value);
    a.value_editable = true;
    return a;
}

std::string arg_lua_text(const GraphArg& arg) {
    if (arg.quote.empty()) return std::string(trim(arg.value));
    char q = arg.quote.front();
    std::string out;
    out.reserve(arg.value.size() + 2);
    out += q;
    bool escaped = false;
    for (char c : arg.value) {
        if (c == q && !escaped) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
            escaped = false;
            continue;
        } else {
            out += c;
        }
        escaped = (c == '\\') && !escaped;
    }
    if (escaped) out += '\\';
    out += q;
    return out;
}

KindKeyParts split_kind_key(std::string_view kind) {
    KindKeyParts p;
    auto c1 = kind.find(':');
    if (c1 == std::string_view::npos) {
        p.first = kind;
        return p;
    }
    p.first = kind.substr(0, c1);
    std::string_view rest = kind.substr(c1 + 1);
    auto c2 = rest.find(':');
    if (c2 == std::string_view::npos) {
        p.second = rest;
        return p;
    }
    p.second = rest.substr(0, c2);
    p.parenthesized = rest.substr(c2 + 1) == "p";
    return p;
}

bool is_lua_keyword(std::string_view text) {
    static constexpr std::array<std::string_view, 22> keywords{
        "and", "break", "do",  "else", "elseif", "end",    "false",  "for",  "function", "goto",  "if",
        "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};
    return std::find(keywords.begin(), keywords.end(), text) != keywords.end();
}

bool is_lua_identifier(std::string_view text) {
    if (text.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text.front())) return false;
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return !is_lua_keyword(text);
}

GraphArg default_loop_variable(std::string_view loop_kind, std::string_view name, std::size_t index,
                               std::size_t count) {
    GraphArg a;
    a.name = std::string(name);
    a.has_output = true;
    if (loop_kind == "ipairs")
        a.value = index == 0 ? "position" : "each item";
    else if (loop_kind == "for")
        a.value = "each number";
    else if (count == 2)
        a.value = index == 0 ? "each key" : "each value";
    else
        a.value = (index == 0 && loop_kind == "pairs") ? "each key" : "each value";
    return a;
}

GraphArg order_argument(std::string_view loop_kind) {
    GraphArg a;
    a.name = "order";
    a.value = loop_kind == "ipairs" ? "in order" : "any order";
    a.order_choice = true;
    return a;
}

std::string_view foreach_title(std::string_view loop_kind) {
    return loop_kind == "ipairs" ? "For each item" : "For each pair";
}

}  // namespace nv::visual
