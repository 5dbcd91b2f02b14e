#include "visual/pin_types.h"

#include <variant>

namespace nv::visual {

namespace ls = lua_syntax;

namespace {

bool is_comparison(std::string_view op) {
    return op == "<" || op == ">" || op == "==" || op == "~=" || op == "<=" || op == ">=";
}
bool is_arithmetic_or_bitwise(std::string_view op) {
    return op == "+" || op == "-" || op == "*" || op == "/" || op == "%" || op == "&" || op == "^" || op == "|" ||
           op == "~" || op == "//" || op == "<<" || op == ">>";
}

ValueType returns_of(const CatalogueEntry* e) {
    return e && e->returns != ValueType::None ? e->returns : ValueType::Any;
}

}  // namespace

ValueType type_union(ValueType a, ValueType b) {
    if (a == ValueType::None) return b;
    if (b == ValueType::None) return a;
    return a == b ? a : ValueType::Any;
}

std::string trimmed_copy(std::string_view text) { return std::string(trim(text)); }

const CatalogueEntry* find_catalogue_function(const NodeCatalogue& catalogue, std::string_view name) {
    for (const auto& e : catalogue)
        if (e.name == name) return &e;
    return nullptr;
}

ValueType expression_value_type(const ls::Chunk& chunk, ls::ExprId id, const NodeCatalogue& catalogue) {
    const ls::SyntaxTree& tree = chunk.tree;
    const ls::Expr& e = tree.exprs[id];
    if (const auto* p = std::get_if<ls::ParenExpr>(&e.node)) return expression_value_type(chunk, p->inner, catalogue);
    if (const auto* b = std::get_if<ls::BinaryExpr>(&e.node)) {
        std::string_view op = chunk.tokens.token_text(b->op);
        if (is_comparison(op)) return ValueType::Bool;
        if (op == "..") return ValueType::String;
        if (op == "or") {
            ValueType l = expression_value_type(chunk, b->lhs, catalogue);
            ValueType r = expression_value_type(chunk, b->rhs, catalogue);
            return l == r ? l : ValueType::Any;
        }
        if (op == "and") return expression_value_type(chunk, b->rhs, catalogue);
        return ValueType::Number;
    }
    if (const auto* u = std::get_if<ls::UnaryExpr>(&e.node))
        return chunk.tokens.token_text(u->op) == "not" ? ValueType::Bool : ValueType::Number;
    if (const auto* s = std::get_if<ls::SuffixedExpr>(&e.node)) {
        auto suffixes = tree.suffixes_of(*s);
        const auto last = suffixes.back().kind;
        if (last != ls::SuffixKind::Call && last != ls::SuffixKind::MethodCall) return ValueType::Any;
        std::string_view text = chunk.text_of(e);
        return returns_of(find_catalogue_function(catalogue, trim(text.substr(0, text.find('(')))));
    }
    if (std::holds_alternative<ls::TableExpr>(e.node)) return ValueType::Table;
    if (std::holds_alternative<ls::NumberExpr>(e.node)) return ValueType::Number;
    if (std::holds_alternative<ls::StringExpr>(e.node)) return ValueType::String;
    if (std::holds_alternative<ls::TrueExpr>(e.node) || std::holds_alternative<ls::FalseExpr>(e.node))
        return ValueType::Bool;
    return ValueType::Any;
}

ValueType value_text_type(std::string_view text, const NodeCatalogue& catalogue) {
    std::string source = "return ";
    source += text;
    auto chunk = ls::parse(source);
    if (!chunk.ok()) return ValueType::Any;
    auto stats = chunk.tree.statements(chunk.tree.root);
    if (stats.empty()) return ValueType::Any;
    const auto* ret = std::get_if<ls::ReturnStat>(&chunk.tree.stats[stats.back()].node);
    if (!ret || ret->values.count != 1) return ValueType::Any;
    return expression_value_type(chunk, chunk.tree.list(ret->values)[0], catalogue);
}

ValueType value_text_type(std::string_view text) { return value_text_type(text, node_catalogue()); }

std::vector<std::pair<std::uint32_t, std::size_t>> collect_matching_names(const ScriptGraph& graph,
                                                                          std::string_view name) {
    std::vector<std::pair<std::uint32_t, std::size_t>> out;
    for (const auto& n : graph.nodes) {
        if (n.node_class() != NodeClass::Variable) continue;
        for (std::size_t i = 0; i < n.args.size(); ++i)
            if (n.args[i].name == name) out.emplace_back(n.id, i);
    }
    return out;
}

PinTypeContext::PinTypeContext(const ScriptGraph& graph) : PinTypeContext(graph, node_catalogue()) {}

PinTypeContext::PinTypeContext(const ScriptGraph& graph, const NodeCatalogue& catalogue)
    : graph_(graph), catalogue_(catalogue), script_functions_(collect_script_functions(graph.nodes)) {
    for (const auto& n : graph.nodes) nodes_[n.id] = &n;
    for (const auto& w : graph.wires)
        if (!w.is_flow && !w.in_expression) value_wires_[w.to] = w.from;
}

std::optional<PinId> PinTypeContext::value_source(PinId input) const {
    auto it = value_wires_.find(input);
    if (it == value_wires_.end()) return std::nullopt;
    return it->second;
}

ValueType PinTypeContext::pin_type(PinId pin) {
    if (auto it = cache_.find(pin); it != cache_.end()) return it->second;
    if (!in_progress_.insert(pin).second) return ValueType::None;
    ValueType t = compute(pin);
    in_progress_.erase(pin);
    cache_.emplace(pin, t);
    return t;
}

ValueType PinTypeContext::input_value_type(const GraphNode& node, std::size_t i) {
    if (auto src = value_source(pin_id(node.id, PIN_FIRST_INPUT + i))) return pin_type(*src);
    if (i >= node.args.size()) return ValueType::None;
    const GraphArg& a = node.args[i];
    if (a.quote.empty() && trim(a.value).empty()) return ValueType::None;
    return value_text_type(arg_lua_text(a), catalogue_);
}

ValueType PinTypeContext::actual_input_type(const GraphNode& node, std::size_t i) {
    if (auto src = value_source(pin_id(node.id, PIN_FIRST_INPUT + i))) return pin_type(*src);
    if (i >= node.args.size()) return ValueType::Any;
    return value_text_type(arg_lua_text(node.args[i]), catalogue_);
}

ValueType PinTypeContext::compute(PinId pin) {
    auto it = nodes_.find(pin_node(pin));
    if (it == nodes_.end()) return ValueType::None;
    const GraphNode& node = *it->second;
    const std::uint32_t slot = pin_slot(pin);
    if (slot == PIN_VALUE_OUT) {
        auto parts = split_kind_key(node.kind);
        const auto family = parts.first;
        const auto op = parts.second;
        if (family == "raw") {
            if (node.args.empty()) return ValueType::Any;
            return value_text_type(node.args[0].value, catalogue_);
        }
        if (family == "unop") return op == "not" ? ValueType::Bool : ValueType::Number;
        if (family == "call") {
            std::string_view name = node.args.empty() ? std::string_view{} : trim(node.args[0].value);
            return returns_of(find_catalogue_function(catalogue_, name));
        }
        if (family == "binop") {
            if (is_arithmetic_or_bitwise(op)) return ValueType::Number;
            if (is_comparison(op)) return ValueType::Bool;
            if (op == "..") return ValueType::String;
            if (op == "or") {
                ValueType u = type_union(input_value_type(node, 0), input_value_type(node, 1));
                return u == ValueType::None ? ValueType::Any : u;
            }
            if (op == "and") {
                ValueType r = input_value_type(node, 1);
                return r == ValueType::None ? ValueType::Any : r;
            }
            return ValueType::Any;
        }
        if (family == "table") return ValueType::Table;
        return ValueType::Any;
    }
    if (slot < PIN_FIRST_OUTPUT) return ValueType::None;
    const std::size_t i = slot - PIN_FIRST_OUTPUT;
    if (i >= node.args.size()) return ValueType::None;
    switch (node.node_class()) {
        case NodeClass::EventHandler: {
            const EventDoc* doc = event_entry_for(node.kind);
            return doc && i < doc->params.size() ? doc->params[i].type : ValueType::Any;
        }
        case NodeClass::Flow:
            if (node.kind == "for") return ValueType::Number;
            if (node.kind == "ipairs") {
                for (std::size_t k = 0; k < i; ++k)
                    if (node.args[k].has_output) return ValueType::Any;
                return ValueType::Number;
            }
            return ValueType::Any;
        case NodeClass::Variable: {
            ValueType u = ValueType::None;
            for (const auto& [id, arg] : collect_matching_names(graph_, node.args[i].name)) {
                auto nit = nodes_.find(id);
                if (nit != nodes_.end()) u = type_union(u, input_value_type(*nit->second, arg));
            }
            return u == ValueType::None ? ValueType::Any : u;
        }
        default:
            return ValueType::Any;
    }
}

ValueType PinTypeContext::signature_param_type(std::string_view name, std::size_t i) const {
    CallSignature s = catalogue_entry_for(catalogue_, script_functions_, name);
    if (i < s.params.size()) return s.params[i].type;
    if (s.vararg) return s.vararg->type;
    return ValueType::Any;
}

ValueType PinTypeContext::expected_input_type(const GraphNode& node, std::size_t i) const {
    switch (node.node_class()) {
        case NodeClass::Expression: {
            auto parts = split_kind_key(node.kind);
            const auto op = parts.second;
            if (parts.first == "unop") return op == "-" ? ValueType::Number : ValueType::Any;
            if (parts.first == "call") {
                if (i == 0) return ValueType::Any;
                return signature_param_type(node.args.empty() ? std::string_view{} : trim(node.args[0].value), i - 1);
            }
            if (parts.first == "binop")
                return op == "%" || op == "*" || op == "+" || op == "-" || op == "/" || op == "^" || op == "//"
                           ? ValueType::Number
                           : ValueType::Any;
            if (parts.first == "index") return i == 0 ? ValueType::Table : ValueType::Any;
            return ValueType::Any;
        }
        case NodeClass::Flow:
            if (node.kind == "for")
                return i < node.args.size() && node.args[i].has_input ? ValueType::Number : ValueType::Any;
            if (node.kind == "pairs" || node.kind == "ipairs" || node.kind == "setfield")
                return i == 0 ? ValueType::Table : ValueType::Any;
            return ValueType::Any;
        case NodeClass::Call:
            return signature_param_type(node.kind, i);
        default:
            return ValueType::Any;
    }
}

std::optional<std::string> hint_due(ValueType expected, ValueType actual, bool wired, const GraphNode& node,
                                    const GraphArg& arg) {
    if (expected == ValueType::Any || actual == expected || actual == ValueType::Any || actual == ValueType::None)
        return std::nullopt;
    if (actual == ValueType::Number && expected == ValueType::String) return std::nullopt;
    std::string hint = node.label + ": `" + arg.name + "` expects ";
    hint += type_phrase(expected);
    hint += wired ? ", plugged with " : ", given ";
    hint += type_phrase(actual);
    return hint;
}

std::optional<std::string> pin_label(const ScriptGraph& graph, PinId pin) {
    const std::uint32_t slot = pin_slot(pin);
    if (slot == PIN_VALUE_OUT) return "value";
    if (slot < PIN_FIRST_OUTPUT) return std::nullopt;
    const GraphNode* n = graph.find_node(pin_node(pin));
    const std::size_t i = slot - PIN_FIRST_OUTPUT;
    if (!n || i >= n->args.size()) return std::nullopt;
    std::string_view name = n->args[i].name;
    return std::string(trim(name.substr(0, name.find(','))));
}

}  // namespace nv::visual
