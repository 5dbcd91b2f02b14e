// The expression half of Lua generation: expression nodes, inputs and the parentheses they need.
#include <variant>

#include "lua_syntax/tree.h"
#include "visual/codegen.h"
#include "visual/source_text.h"

namespace nv::visual {

namespace {

std::string_view rtrim(std::string_view t) {
    while (!t.empty() && is_lua_space(t.back())) t.remove_suffix(1);
    return t;
}

constexpr std::string_view CYCLE_TEXT = "nil --[[expression cycle]]";
constexpr std::string_view TOO_LARGE_TEXT = "nil --[[expression too large]]";

// What a typed value is, read as the chunk "return " + value: its operator precedence (infix, or
// unary unless over a number literal; nothing for an atomic value), and whether it is one table
// constructor or one string literal.
struct TypedValueShape {
    std::optional<int> precedence;
    bool table = false;
    bool string = false;
};

TypedValueShape typed_value_shape(std::string_view value) {
    std::string chunk_text = "return ";
    chunk_text += value;
    auto chunk = lua_syntax::parse(chunk_text);
    if (!chunk.ok()) return {};
    const auto& tree = chunk.tree;
    auto stats = tree.statements(tree.root);
    if (stats.size() != 1) return {};
    const auto* ret = std::get_if<lua_syntax::ReturnStat>(&tree.stats[stats[0]].node);
    if (!ret || ret->values.count != 1) return {};
    const auto& e = tree.exprs[tree.list(ret->values)[0]];
    TypedValueShape shape;
    if (const auto* b = std::get_if<lua_syntax::BinaryExpr>(&e.node))
        shape.precedence = binop_precedence(chunk.tokens.token_text(b->op)).level;
    else if (const auto* u = std::get_if<lua_syntax::UnaryExpr>(&e.node);
             u && !std::holds_alternative<lua_syntax::NumberExpr>(tree.exprs[u->operand].node))
        shape.precedence = 11;
    shape.table = std::holds_alternative<lua_syntax::TableExpr>(e.node);
    shape.string = std::holds_alternative<lua_syntax::StringExpr>(e.node);
    return shape;
}

}  // namespace

Precedence binop_precedence(std::string_view op) {
    if (op == "or") return {1, false};
    if (op == "and") return {2, false};
    if (op == "<" || op == ">" || op == "<=" || op == ">=" || op == "~=" || op == "==") return {3, false};
    if (op == "|") return {4, false};
    if (op == "~") return {5, false};
    if (op == "&") return {6, false};
    if (op == "<<" || op == ">>") return {7, false};
    if (op == "..") return {8, true};
    if (op == "+" || op == "-") return {9, false};
    if (op == "*" || op == "/" || op == "//" || op == "%") return {10, false};
    if (op == "^") return {12, true};
    return {0, false};
}

std::string indent_continuation_lines(std::string_view text, std::size_t level) {
    if (level == 0 || text.find('\n') == std::string_view::npos || has_long_bracket(text) ||
        has_line_break_in_quoted_string(text))
        return std::string(text);
    const std::string pad(level * 4, ' ');
    std::string out;
    out.reserve(text.size() + pad.size() * 4);
    std::size_t pos = 0;
    bool first = true;
    while (true) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!first) out += '\n';
        if (!first && !line.empty()) out += pad;
        out += line;
        first = false;
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return out;
}

LuaGenerator::LuaGenerator(const ScriptGraph& graph) : graph_(graph) {
    for (const auto& n : graph.nodes) nodes_by_id[n.id] = &n;
    for (const auto& w : graph.wires) {
        if (w.is_flow) {
            if (pin_slot(w.to) == PIN_FLOW_IN) flow_targets.try_emplace(w.from, pin_node(w.to));
            continue;
        }
        if (w.in_expression) continue;
        const auto slot = pin_slot(w.from);
        if (slot == PIN_VALUE_OUT) {
            value_sources.try_emplace(w.to, pin_node(w.from));
        } else if (slot >= PIN_FIRST_OUTPUT && !output_names.contains(w.to)) {
            const GraphNode* src = graph.find_node(pin_node(w.from));
            const std::size_t arg = slot - PIN_FIRST_OUTPUT;
            if (!src || arg >= src->args.size()) continue;
            std::string_view name = src->args[arg].name;
            name = trim(name.substr(0, name.find(',')));
            output_names.emplace(w.to, std::string(name));
        }
    }
}

void LuaGenerator::mark_written(std::uint32_t id) {
    if (written.insert(id).second) node_order.push_back(id);
}

const GraphNode* LuaGenerator::input_source_node(const GraphNode& n, std::size_t i) const {
    auto it = value_sources.find(pin_id(n.id, PIN_FIRST_INPUT + i));
    if (it == value_sources.end()) return nullptr;
    auto nit = nodes_by_id.find(it->second);
    return nit == nodes_by_id.end() ? nullptr : nit->second;
}

std::optional<std::string> LuaGenerator::input_text(const GraphNode& n, std::size_t i) {
    if (const GraphNode* src = input_source_node(n, i)) return emit_expression(*src);
    if (auto it = output_names.find(pin_id(n.id, PIN_FIRST_INPUT + i)); it != output_names.end()) return it->second;
    if (i >= n.args.size()) return std::nullopt;
    const GraphArg& a = n.args[i];
    if (a.quote.empty() && trim(a.value).empty()) return std::nullopt;
    return arg_lua_text(a);
}

std::string LuaGenerator::operand_text(const GraphNode& n, std::size_t i, int parent, bool paren_equal) {
    std::optional<int> own;
    if (const GraphNode* src = input_source_node(n, i)) {
        auto parts = split_kind_key(src->kind);
        if (!parts.parenthesized) {
            if (parts.first == "binop") own = binop_precedence(parts.second).level;
            if (parts.first == "unop") own = 11;
        }
    } else if (!output_names.contains(pin_id(n.id, PIN_FIRST_INPUT + i)) && i < n.args.size()) {
        own = typed_value_shape(n.args[i].value).precedence;
    }
    std::string text = input_text(n, i).value_or("nil");
    if (own && (*own < parent || (*own == parent && paren_equal && parent != 11))) return "(" + text + ")";
    return text;
}

std::optional<std::string> LuaGenerator::bare_call_argument(const GraphNode& n, std::size_t first) {
    if (n.args.size() != first + 1 || input_source_node(n, first) ||
        output_names.contains(pin_id(n.id, PIN_FIRST_INPUT + first)))
        return std::nullopt;
    const GraphArg& a = n.args[first];
    std::string_view v = trim(a.value);
    if (!a.quote.empty() || v.empty()) return std::nullopt;
    // In parentheses a table, or a string over several lines, would read back as a node of its own;
    // a one-line string reads back as the same text either way and keeps them.
    const bool multi_line = v.find('\n') != std::string_view::npos;
    if (v.front() != '{' && !multi_line) return std::nullopt;
    const TypedValueShape shape = typed_value_shape(v);
    if (!shape.table && !(shape.string && multi_line)) return std::nullopt;
    return indent_continuation_lines(v, indent);
}

std::string LuaGenerator::index_text(const GraphNode& n) {
    std::string t = operand_text(n, 0, 12, true);
    const PinId key_pin = pin_id(n.id, PIN_FIRST_INPUT + 1);
    if (n.args.size() > 1 && !input_source_node(n, 1) && !output_names.contains(key_pin) && !n.args[1].quote.empty() &&
        is_lua_identifier(n.args[1].value))
        return t + "." + n.args[1].value;
    return t + "[" + input_text(n, 1).value_or("nil") + "]";
}

std::string LuaGenerator::emit_expression(const GraphNode& n) {
    mark_written(n.id);
    if (depth > MAX_EXPRESSION_DEPTH) {
        ++cycles_cut;
        return std::string(CYCLE_TEXT);
    }
    if (expression_bytes > EXPRESSION_TEXT_BUDGET) {
        ++too_large;
        return std::string(TOO_LARGE_TEXT);
    }
    ++depth;
    auto parts = split_kind_key(n.kind);
    std::string result;
    if (parts.first == "raw") {
        std::string_view v = n.args.empty() ? std::string_view{} : rtrim(n.args[0].value);
        result = trim(v).empty() ? std::string("nil") : indent_continuation_lines(v, indent);
    } else if (parts.first == "unop") {
        std::string x = operand_text(n, 0, 11, false);
        if (parts.second == "-" && !x.empty() && x.front() == '-')
            result = "- " + x;
        else if (parts.second == "not")
            result = "not " + x;
        else
            result = std::string(parts.second) + x;
    } else if (parts.first == "index") {
        result = index_text(n);
    } else if (parts.first == "table") {
        if (n.args.empty()) {
            result = "{}";
        } else {
            result = "{ ";
            for (std::size_t i = 0; i < n.args.size(); ++i) {
                if (i) result += ", ";
                std::string value = input_text(n, i).value_or("nil");
                std::string_view key = trim(n.args[i].name);
                if (key.starts_with('#')) {
                    result += value;
                } else {
                    result += key;
                    result += " = ";
                    result += value;
                }
            }
            result += " }";
        }
    } else if (parts.first == "binop") {
        const auto prec = binop_precedence(parts.second);
        std::string left = operand_text(n, 0, prec.level, prec.right);
        std::string right = operand_text(n, 1, prec.level, !prec.right);
        result = left + " " + std::string(parts.second) + " " + right;
    } else {
        result = n.args.empty() ? std::string() : std::string(trim(n.args[0].value));
        if (auto bare = bare_call_argument(n, 1)) {
            result += *bare;
        } else {
            result += '(';
            for (std::size_t i = 1; i < n.args.size(); ++i) {
                if (i > 1) result += ", ";
                result += input_text(n, i).value_or("nil");
            }
            result += ')';
        }
    }
    --depth;
    if (parts.parenthesized) result = "(" + result + ")";
    expression_bytes += result.size();
    return result;
}

}  // namespace nv::visual
