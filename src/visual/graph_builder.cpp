#include "visual/graph_builder.h"

#include <unordered_set>

#include "visual/source_text.h"

namespace nv::visual {

namespace ls = lua_syntax;

namespace {

bool has_line_break(std::string_view t) { return t.find_first_of("\r\n") != std::string_view::npos; }

struct DepthStep {
    int& depth;
    explicit DepthStep(int& d) : depth(d) { ++depth; }
    ~DepthStep() { --depth; }
    DepthStep(const DepthStep&) = delete;
    DepthStep& operator=(const DepthStep&) = delete;
};

}  // namespace

std::uint32_t GraphBuilder::add_node(NodeClass cls, std::string kind, std::string label, std::vector<GraphArg> rows,
                                     bool flow_in, bool flow_out) {
    if (rows.size() > MAX_NODE_ARGS) rows.resize(MAX_NODE_ARGS);
    GraphNode n;
    n.kind = std::move(kind);
    n.label = std::move(label);
    n.args = std::move(rows);
    n.id = ++last_node_id;
    n.has_flow_in = flow_in;
    n.has_flow_out = flow_out;
    n.category = static_cast<std::uint8_t>(cls);
    nodes.push_back(std::move(n));
    return last_node_id;
}

void GraphBuilder::add_wire(PinId from, PinId to, bool is_flow, bool in_expression) {
    wires.push_back({from, to, is_flow, in_expression});
}

std::string GraphBuilder::expression_text(ls::ExprId e) const {
    return std::string(trim(chunk_->text_of(tree().exprs[e])));
}

std::uint32_t GraphBuilder::raw_value_node(std::string_view text) {
    std::vector<GraphArg> rows{text_row(trim(dedent_continuation(text, statement_column)))};
    return add_node(NodeClass::Expression, "raw::", "Lua value", std::move(rows), false, false);
}

ExprValue GraphBuilder::convert_value(ls::ExprId e, VariableScope& scope) {
    if (auto id = expression_node(e, scope, false)) return ExprValue::of_node(*id);
    const ls::Expr& x = tree().exprs[e];
    bool block_value =
        std::holds_alternative<ls::FunctionExpr>(x.node) || std::holds_alternative<ls::TableExpr>(x.node);
    std::string text = expression_text(e);
    if (!block_value && !has_line_break(text)) return ExprValue::of_text(text);
    return ExprValue::of_node(raw_value_node(text));
}

std::size_t GraphBuilder::call_argument_count(const ls::CallArgs& args) const {
    return args.kind == ls::ArgsKind::Parens ? args.values.count : 1;
}

CallTarget GraphBuilder::call_target_name(const ls::SuffixedExpr& call) const {
    auto sufs = tree().suffixes_of(call);
    CallTarget t;
    t.name = strip_leading_comments(expression_text(call.prefix));
    for (std::size_t k = 0; k + 1 < sufs.size(); ++k) t.name += trim(chunk_->text_of(sufs[k].first, sufs[k].last));
    const ls::Suffix& last = sufs.back();
    if (last.kind == ls::SuffixKind::MethodCall) {
        t.name += ':';
        t.name += chunk_->tokens.token_text(last.name);
    }
    t.args = &last.args;
    return t;
}

std::vector<ExprValue> GraphBuilder::call_argument_values(const ls::CallArgs& args, VariableScope& scope) {
    std::vector<ExprValue> out;
    auto values = tree().list(args.values);
    if (args.kind != ls::ArgsKind::Parens) {
        // Continuation lines lose the statement's indentation, as a block of Lua text does.
        if (!values.empty())
            out.push_back(ExprValue::of_text(
                std::string(trim(dedent_continuation(expression_text(values[0]), statement_column)))));
        return out;
    }
    out.reserve(values.size());
    for (ls::ExprId v : values) out.push_back(convert_value(v, scope));
    return out;
}

std::optional<IndexParts> GraphBuilder::index_target_parts(ls::ExprId var, VariableScope& scope) {
    const auto* s = std::get_if<ls::SuffixedExpr>(&tree().exprs[var].node);
    if (!s) return std::nullopt;
    auto sufs = tree().suffixes_of(*s);
    const ls::Suffix& last = sufs.back();
    if (last.kind != ls::SuffixKind::Field && last.kind != ls::SuffixKind::Index) return std::nullopt;
    std::string table = expression_text(s->prefix);
    for (std::size_t k = 0; k + 1 < sufs.size(); ++k) table += trim(chunk_->text_of(sufs[k].first, sufs[k].last));
    IndexParts parts;
    parts.table = strip_leading_comments(table);
    if (last.kind == ls::SuffixKind::Field)
        parts.key = ExprValue::of_text("\"" + std::string(chunk_->tokens.token_text(last.name)) + "\"");
    else
        parts.key = convert_value(last.key, scope);
    return parts;
}

std::optional<std::uint32_t> GraphBuilder::expression_node(ls::ExprId e, VariableScope& scope, bool parenthesized) {
    if (depth_ >= MAX_EXPRESSION_DEPTH) return std::nullopt;
    const ls::Expr& x = tree().exprs[e];
    std::string marker = parenthesized ? "p" : "";

    if (const auto* p = std::get_if<ls::ParenExpr>(&x.node)) return expression_node(p->inner, scope, true);

    if (const auto* b = std::get_if<ls::BinaryExpr>(&x.node)) {
        std::string op(chunk_->tokens.token_text(b->op));
        ExprValue a, c;
        {
            DepthStep step(depth_);
            a = convert_value(b->lhs, scope);
            c = convert_value(b->rhs, scope);
        }
        std::vector<GraphArg> rows{make_arg("a", a.text), make_arg("b", c.text)};
        auto id = add_node(NodeClass::Expression, "binop:" + op + ":" + marker, operator_label(op, false),
                           std::move(rows), false, false);
        connect_input(id, 0, a, scope);
        connect_input(id, 1, c, scope);
        return id;
    }

    if (const auto* u = std::get_if<ls::UnaryExpr>(&x.node)) {
        std::string op(chunk_->tokens.token_text(u->op));
        if (op == "-" && std::holds_alternative<ls::NumberExpr>(tree().exprs[u->operand].node)) return std::nullopt;
        ExprValue v;
        {
            DepthStep step(depth_);
            v = convert_value(u->operand, scope);
        }
        std::vector<GraphArg> rows{make_arg("x", v.text)};
        auto id = add_node(NodeClass::Expression, "unop:" + op + ":" + marker, operator_label(op, true),
                           std::move(rows), false, false);
        connect_input(id, 0, v, scope);
        return id;
    }

    if (const auto* s = std::get_if<ls::SuffixedExpr>(&x.node)) {
        const ls::Suffix& last = tree().suffixes_of(*s).back();
        if (last.kind == ls::SuffixKind::Call || last.kind == ls::SuffixKind::MethodCall) {
            CallTarget target = call_target_name(*s);
            // The "fn" row and the arguments must fit the node's rows; a longer call stays text.
            if (call_argument_count(*target.args) > MAX_NODE_ARGS - 1) return raw_value_node(expression_text(e));
            CallSignature sig = signature_for(target.name);
            std::vector<ExprValue> values;
            {
                DepthStep step(depth_);
                values = call_argument_values(*target.args, scope);
            }
            std::vector<GraphArg> rows;
            rows.reserve(values.size() + 1);
            GraphArg fn = text_row(target.name);
            fn.name = "fn";
            rows.push_back(std::move(fn));
            for (std::size_t k = 0; k < values.size(); ++k) {
                std::string name = k < sig.params.size() ? sig.params[k].name : sig.vararg ? sig.vararg->name : "arg";
                rows.push_back(make_arg(std::move(name), values[k].text));
            }
            auto id =
                add_node(NodeClass::Expression, "call::" + marker, target.name + "()", std::move(rows), false, false);
            for (std::size_t k = 0; k < values.size(); ++k) connect_input(id, k + 1, values[k], scope);
            return id;
        }
        std::optional<IndexParts> parts;
        {
            DepthStep step(depth_);
            parts = index_target_parts(e, scope);
        }
        if (!parts) return std::nullopt;
        GraphArg table = make_arg("table", parts->table);
        table.quotable = false;
        std::vector<GraphArg> rows{std::move(table), make_arg("key", parts->key.text)};
        auto id = add_node(NodeClass::Expression, "index::" + marker, "Get field", std::move(rows), false, false);
        connect_input(id, 0, ExprValue::of_text(parts->table), scope);
        connect_input(id, 1, parts->key, scope);
        return id;
    }

    if (const auto* t = std::get_if<ls::TableExpr>(&x.node)) {
        std::string text = expression_text(e);
        if (has_line_break(text) || text.find("--") != std::string::npos) return std::nullopt;
        auto fields = tree().fields_of(*t);
        if (fields.size() >= MAX_NODE_ARGS) return std::nullopt;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const ls::TableField& f = fields[i];
            if (f.separator != ls::no_token && chunk_->tokens.tokens[f.separator].sym != ls::Sym::Comma)
                return std::nullopt;
            if (i + 1 == fields.size() && f.separator != ls::no_token) return std::nullopt;
            if (std::holds_alternative<ls::FunctionExpr>(tree().exprs[f.value].node)) return std::nullopt;
        }
        std::vector<GraphArg> rows;
        std::vector<ExprValue> values;
        std::size_t positional = 0;
        {
            DepthStep step(depth_);
            for (const ls::TableField& f : fields) {
                std::string name;
                if (f.kind == ls::FieldKind::Positional)
                    name = "#" + std::to_string(++positional);
                else if (f.kind == ls::FieldKind::Named)
                    name = std::string(chunk_->tokens.token_text(f.name));
                else
                    name = "[" + expression_text(f.key) + "]";
                values.push_back(convert_value(f.value, scope));
                rows.push_back(make_arg(std::move(name), values.back().text));
            }
        }
        auto id = add_node(NodeClass::Expression, "table::", "Table", std::move(rows), false, false);
        for (std::size_t k = 0; k < values.size(); ++k) connect_input(id, k, values[k], scope);
        return id;
    }
    return std::nullopt;
}

void GraphBuilder::connect_input(std::uint32_t node_id, std::size_t arg_index, const ExprValue& value,
                                 const VariableScope& scope) {
    if (arg_index >= MAX_NODE_ARGS) return;
    PinId to = pin_id(node_id, PIN_FIRST_INPUT + arg_index);
    if (value.is_node()) {
        add_wire(pin_id(value.node, PIN_VALUE_OUT), to, false);
        return;
    }
    std::string_view whole = trim(value.text);
    std::unordered_set<PinId> drawn;
    std::string key;
    for (std::string_view name : variable_references(value.text)) {
        key.assign(name);
        auto it = scope.find(key);
        if (it == scope.end() || !drawn.insert(it->second).second) continue;
        add_wire(it->second, to, false, whole != name);
    }
}

GraphArg argument_name_at(const CallSignature& signature, std::size_t index, std::string_view value) {
    const SignatureParam* p = index < signature.params.size() ? &signature.params[index]
                              : signature.vararg              ? &*signature.vararg
                                                              : nullptr;
    GraphArg a = make_arg(p ? p->name : std::string("arg"), value);
    if (p && p->type != ValueType::String && p->type != ValueType::Any && a.quote.empty()) a.quotable = false;
    return a;
}

std::vector<GraphArg> default_call_arguments(const ScriptFunctionTable& script_functions, const CatalogueEntry& entry) {
    CallSignature sig = catalogue_entry_for(script_functions, entry.name);
    std::size_t count = entry.params.size() + (entry.vararg.type != ValueType::None ? 1 : 0);
    std::vector<GraphArg> rows;
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view def = i < sig.params.size() ? std::string_view(sig.params[i].default_text)
                               : sig.vararg          ? std::string_view(sig.vararg->default_text)
                                                     : std::string_view();
        rows.push_back(argument_name_at(sig, i, def));
    }
    return rows;
}

}  // namespace nv::visual
