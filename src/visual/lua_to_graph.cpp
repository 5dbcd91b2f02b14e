#include "visual/lua_to_graph.h"

#include <optional>

#include "lua_syntax/walk.h"
#include "visual/graph_builder.h"
#include "visual/source_text.h"

namespace nv::visual {

namespace ls = lua_syntax;

namespace {

struct SplitText {
    std::string main;
    std::string body;
};

// The not-connected block: "--[" k×"=" marker ... "]" k×"=" "]", found from the end of the text.
std::optional<SplitText> split_not_connected(std::string_view text) {
    auto pos = text.rfind(NOT_CONNECTED_MARKER);
    if (pos == std::string_view::npos) return std::nullopt;
    std::size_t eq = pos;
    while (eq > 0 && text[eq - 1] == '=') --eq;
    std::size_t level = pos - eq;
    if (eq < 3 || text.substr(eq - 3, 3) != "--[") return std::nullopt;
    std::size_t body_start = pos + NOT_CONNECTED_MARKER.size();
    std::string close = "]" + std::string(level, '=') + "]";
    auto close_pos = text.find(close, body_start);
    if (close_pos == std::string_view::npos) return std::nullopt;
    SplitText s;
    s.body = std::string(text.substr(body_start, close_pos - body_start));
    s.main = std::string(text.substr(0, eq - 3));
    s.main += text.substr(close_pos + close.size());
    return s;
}

GraphArg branch_row(std::string name) {
    GraphArg a;
    a.name = std::move(name);
    a.is_branch = true;
    return a;
}

struct LoopInput {
    std::string_view name;
    ExprValue value;
};

class Converter {
public:
    explicit Converter(GraphBuilder& b) : b_(b) {}

    void convert_block(ls::BlockId block, bool linked, PinId from, VariableScope& scope, std::string pending,
                       ls::TokenIndex closing, bool top_level);
    std::uint32_t convert_statement(ls::StatId id, VariableScope& scope);
    // A function definition that becomes a start node: one at the top of the main chunk that fits.
    bool is_function_node(const ls::Stat& s) const;
    void comments_onto(std::uint32_t node, const ls::Stat& s, std::string& pending);

private:
    GraphBuilder& b_;

    const ls::SyntaxTree& tree() const { return b_.tree(); }
    const ls::TokenStream& tokens() const { return b_.chunk().tokens; }
    std::string trailing_comments(ls::TokenIndex t) const {
        return t == ls::no_token ? std::string() : comment_text(tokens(), tokens().trailing(t));
    }
    std::string leading_comments(ls::TokenIndex t) const {
        return t == ls::no_token ? std::string() : comment_text(tokens(), tokens().leading(t));
    }

    std::uint32_t raw_statement(const ls::Stat& s);
    std::uint32_t add_assignment_node(std::string kind, std::string label, const std::vector<std::string>& names,
                                      const std::vector<ExprValue>& values, VariableScope& scope);
    std::uint32_t add_loop_node(std::string kind, std::string label, std::vector<LoopInput> inputs,
                                const std::vector<std::string_view>& names, ls::BlockId body, ls::TokenIndex header,
                                ls::TokenIndex closing, VariableScope& scope);
    std::uint32_t add_function_node(std::string name, const ls::FunctionBody& fb, VariableScope& scope);
    std::uint32_t add_return_node(const ls::ReturnStat& r, VariableScope& scope);
    std::optional<std::uint32_t> add_pairs_node(const ls::GenericForStat& g, VariableScope& scope);
    std::string function_name(const ls::Stat& s) const;
    const ls::FunctionBody* function_body(const ls::Stat& s) const;
    std::vector<std::string_view> token_texts(ls::ListRange r) const {
        std::vector<std::string_view> out;
        for (ls::TokenIndex t : tree().list(r)) out.push_back(tokens().token_text(t));
        return out;
    }
};

std::uint32_t Converter::raw_statement(const ls::Stat& s) {
    std::string text(trim(b_.chunk().text_of(s)));
    std::vector<GraphArg> rows{text_row(trim(dedent_continuation(text, b_.statement_column)))};
    return b_.add_node(NodeClass::RawLua, "raw", "Lua", std::move(rows), true, true);
}

const ls::FunctionBody* Converter::function_body(const ls::Stat& s) const {
    if (const auto* f = std::get_if<ls::FunctionStat>(&s.node)) return &tree().functions[f->body];
    if (const auto* f = std::get_if<ls::LocalFunctionStat>(&s.node)) return &tree().functions[f->body];
    return nullptr;
}

bool Converter::is_function_node(const ls::Stat& s) const {
    const ls::FunctionBody* fb = function_body(s);
    return fb && fb->params.count + (fb->vararg != ls::no_token ? 1u : 0u) <= MAX_NODE_ARGS;
}

std::string Converter::function_name(const ls::Stat& s) const {
    if (const auto* f = std::get_if<ls::LocalFunctionStat>(&s.node))
        return "local " + std::string(tokens().token_text(f->name));
    const auto& f = std::get<ls::FunctionStat>(s.node);
    auto names = tree().list(f.names);
    ls::TokenIndex last = f.method != ls::no_token ? f.method : names.back();
    return std::string(trim(b_.chunk().text_of(names.front(), last)));
}

void Converter::comments_onto(std::uint32_t node, const ls::Stat& s, std::string& pending) {
    GraphNode& n = b_.node(node);
    n.comment_before = join_nonempty(pending, leading_comments(s.first), '\n');
    pending.clear();
    n.comment_after = join_nonempty(n.comment_after, trailing_comments(s.last), ' ');
}

void Converter::convert_block(ls::BlockId block, bool linked, PinId from, VariableScope& scope, std::string pending,
                              ls::TokenIndex closing, bool top_level) {
    auto stats = tree().statements(block);
    std::size_t last_real = stats.size();
    for (std::size_t i = stats.size(); i-- > 0;) {
        if (!std::holds_alternative<ls::EmptyStat>(tree().stats[stats[i]].node)) {
            last_real = i;
            break;
        }
    }
    std::uint32_t last_node = 0;
    for (std::size_t i = 0; i < stats.size(); ++i) {
        const ls::Stat& s = tree().stats[stats[i]];
        if (std::holds_alternative<ls::EmptyStat>(s.node)) {
            // ";" makes no node; its comments go to the next statement.
            pending = join_nonempty(pending, leading_comments(s.first), '\n');
            pending = join_nonempty(pending, trailing_comments(s.last), '\n');
            continue;
        }
        b_.statement_column = tokens().tokens[s.first].column;
        std::uint32_t node = 0;
        if (top_level && is_function_node(s)) {
            node = add_function_node(function_name(s), *function_body(s), scope);
        } else {
            const auto* r = std::get_if<ls::ReturnStat>(&s.node);
            if (std::holds_alternative<ls::BreakStat>(s.node) && i == last_real)
                node = b_.add_node(NodeClass::Flow, "break", "Break", {}, true, false);
            else if (r && r->values.count <= MAX_NODE_ARGS)
                node = add_return_node(*r, scope);
            else
                node = convert_statement(stats[i], scope);
            if (linked) b_.add_wire(from, pin_id(node, PIN_FLOW_IN), true);
            linked = b_.node(node).has_flow_out;
            from = pin_id(node, PIN_FLOW_OUT);
        }
        comments_onto(node, s, pending);
        last_node = node;
    }
    std::string c = join_nonempty(pending, leading_comments(closing), '\n');
    if (c.empty()) return;
    if (last_node != 0) {
        b_.node(last_node).comment_end = std::move(c);
        return;
    }
    std::vector<GraphArg> rows{text_row(trim(c))};
    auto id = b_.add_node(NodeClass::RawLua, "comment", "Comment", std::move(rows), linked, linked);
    if (linked) b_.add_wire(from, pin_id(id, PIN_FLOW_IN), true);
}

std::uint32_t Converter::add_return_node(const ls::ReturnStat& r, VariableScope& scope) {
    std::vector<ExprValue> values;
    for (ls::ExprId e : tree().list(r.values)) values.push_back(b_.convert_value(e, scope));
    std::vector<GraphArg> rows;
    for (const ExprValue& v : values) rows.push_back(make_arg("value", v.text));
    auto id = b_.add_node(NodeClass::Flow, "return", "Return", std::move(rows), true, false);
    for (std::size_t k = 0; k < values.size(); ++k) b_.connect_input(id, k, values[k], scope);
    return id;
}

std::uint32_t Converter::add_assignment_node(std::string kind, std::string label, const std::vector<std::string>& names,
                                             const std::vector<ExprValue>& values, VariableScope& scope) {
    std::vector<GraphArg> rows;
    for (std::size_t i = 0; i < names.size(); ++i) {
        GraphArg a = make_arg(names[i], i < values.size() ? std::string_view(values[i].text) : std::string_view());
        a.has_output = true;
        rows.push_back(std::move(a));
    }
    auto id = b_.add_node(NodeClass::Variable, std::move(kind), std::move(label), std::move(rows), true, true);
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) b_.connect_input(id, i, values[i], scope);
    for (std::size_t i = 0; i < names.size(); ++i) scope[names[i]] = pin_id(id, PIN_FIRST_OUTPUT + i);
    return id;
}

std::uint32_t Converter::add_loop_node(std::string kind, std::string label, std::vector<LoopInput> inputs,
                                       const std::vector<std::string_view>& names, ls::BlockId body,
                                       ls::TokenIndex header, ls::TokenIndex closing, VariableScope& scope) {
    std::vector<GraphArg> rows;
    for (const LoopInput& in : inputs) {
        GraphArg a = make_arg(std::string(in.name), in.value.text);
        a.quotable = false;
        rows.push_back(std::move(a));
    }
    for (std::size_t j = 0; j < names.size(); ++j)
        rows.push_back(default_loop_variable(kind, names[j], j, names.size()));
    rows.push_back(branch_row("body"));
    auto id = b_.add_node(NodeClass::Flow, std::move(kind), std::move(label), std::move(rows), true, true);
    for (std::size_t i = 0; i < inputs.size(); ++i) b_.connect_input(id, i, inputs[i].value, scope);
    b_.node(id).comment_after = trailing_comments(header);
    VariableScope body_scope = scope;
    for (std::size_t j = 0; j < names.size(); ++j)
        body_scope[std::string(names[j])] = pin_id(id, PIN_FIRST_OUTPUT + inputs.size() + j);
    convert_block(body, true, pin_id(id, PIN_FIRST_OUTPUT + inputs.size() + names.size()), body_scope, {}, closing,
                  false);
    return id;
}

std::uint32_t Converter::add_function_node(std::string name, const ls::FunctionBody& fb, VariableScope& scope) {
    std::vector<std::string_view> params = token_texts(fb.params);
    if (fb.vararg != ls::no_token) params.push_back("...");
    NodeClass cls = NodeClass::Function;
    std::string label = "function " + name;
    if (const EventDoc* ev = event_entry_for(name)) {
        cls = NodeClass::EventHandler;
        label = name + " \u2014 " + std::string(ev->short_text);
    }
    std::vector<GraphArg> rows;
    for (std::string_view p : params) {
        GraphArg a;
        a.name = std::string(p);
        a.has_output = true;
        rows.push_back(std::move(a));
    }
    auto id = b_.add_node(cls, std::move(name), std::move(label), std::move(rows), false, true);
    b_.node(id).comment_after = trailing_comments(fb.close);
    VariableScope body_scope = scope;
    for (std::size_t i = 0; i < params.size(); ++i)
        body_scope[std::string(params[i])] = pin_id(id, PIN_FIRST_OUTPUT + i);
    convert_block(fb.body, true, pin_id(id, PIN_FLOW_OUT), body_scope, {}, fb.end_kw, false);
    return id;
}

std::optional<std::uint32_t> Converter::add_pairs_node(const ls::GenericForStat& g, VariableScope& scope) {
    auto values = tree().list(g.values);
    if (values.size() != 1) return std::nullopt;
    const auto* call = std::get_if<ls::SuffixedExpr>(&tree().exprs[values[0]].node);
    if (!call || tree().suffixes_of(*call).back().kind != ls::SuffixKind::Call) return std::nullopt;
    CallTarget target = b_.call_target_name(*call);
    if ((target.name != "pairs" && target.name != "ipairs") || target.args->kind != ls::ArgsKind::Parens ||
        target.args->values.count != 1)
        return std::nullopt;
    std::string kind = target.name;
    ExprValue list = b_.convert_value(tree().list(target.args->values)[0], scope);
    auto names = token_texts(g.names);
    std::vector<GraphArg> rows;
    GraphArg l = make_arg("list", list.text);
    l.quotable = false;
    rows.push_back(std::move(l));
    rows.push_back(order_argument(kind));
    for (std::size_t j = 0; j < names.size(); ++j)
        rows.push_back(default_loop_variable(kind, names[j], j, names.size()));
    rows.push_back(branch_row("body"));
    auto id = b_.add_node(NodeClass::Flow, kind, std::string(foreach_title(kind)), std::move(rows), true, true);
    b_.connect_input(id, 0, list, scope);
    b_.node(id).comment_after = trailing_comments(g.do_kw);
    VariableScope body_scope = scope;
    for (std::size_t j = 0; j < names.size(); ++j)
        body_scope[std::string(names[j])] = pin_id(id, PIN_FIRST_OUTPUT + 2 + j);
    convert_block(g.body, true, pin_id(id, PIN_FIRST_OUTPUT + 2 + names.size()), body_scope, {}, g.end_kw, false);
    return id;
}

std::uint32_t Converter::convert_statement(ls::StatId id, VariableScope& scope) {
    const ls::Stat& s = tree().stats[id];
    const ls::SyntaxTree& t = tree();

    if (const auto* a = std::get_if<ls::AssignStat>(&s.node)) {
        auto targets = t.list(a->targets);
        auto values = t.list(a->values);
        // More values than targets would drop a value (and a call's effect) from the script.
        if (targets.size() > MAX_NODE_ARGS || values.size() > targets.size()) return raw_statement(s);
        if (targets.size() == 1 && values.size() == 1) {
            const auto* target = std::get_if<ls::SuffixedExpr>(&t.exprs[targets[0]].node);
            if (target && t.suffixes_of(*target).back().kind != ls::SuffixKind::Call &&
                t.suffixes_of(*target).back().kind != ls::SuffixKind::MethodCall) {
                IndexParts parts = *b_.index_target_parts(targets[0], scope);
                ExprValue value = b_.convert_value(values[0], scope);
                GraphArg table = make_arg("table", parts.table);
                table.quotable = false;
                std::vector<GraphArg> rows{std::move(table), make_arg("key", parts.key.text),
                                           make_arg("value", value.text)};
                auto node = b_.add_node(NodeClass::Flow, "setfield", "Set field", std::move(rows), true, true);
                b_.connect_input(node, 0, ExprValue::of_text(parts.table), scope);
                b_.connect_input(node, 1, parts.key, scope);
                b_.connect_input(node, 2, value, scope);
                return node;
            }
        }
        std::vector<std::string> names;
        std::string label = "set ";
        for (ls::ExprId e : targets) {
            names.push_back(strip_leading_comments(b_.expression_text(e)));
            label += (names.size() > 1 ? ", " : "") + names.back();
        }
        std::vector<ExprValue> converted;
        for (ls::ExprId e : values) converted.push_back(b_.convert_value(e, scope));
        return add_assignment_node("set", std::move(label), names, converted, scope);
    }

    if (const auto* l = std::get_if<ls::LocalStat>(&s.node)) {
        auto names = token_texts(l->names);
        bool attributes = false;
        for (ls::TokenIndex at : t.list(l->attributes)) attributes |= at != ls::no_token;
        // <const> and <close> have no place in the node.
        if (attributes || names.size() > MAX_NODE_ARGS || l->values.count > names.size()) return raw_statement(s);
        std::vector<std::string> owned(names.begin(), names.end());
        std::string label = "local ";
        for (std::size_t i = 0; i < owned.size(); ++i) label += (i ? ", " : "") + owned[i];
        std::vector<ExprValue> converted;
        for (ls::ExprId e : t.list(l->values)) converted.push_back(b_.convert_value(e, scope));
        return add_assignment_node("local", std::move(label), owned, converted, scope);
    }

    if (const auto* c = std::get_if<ls::CallStat>(&s.node)) {
        const auto& call = std::get<ls::SuffixedExpr>(t.exprs[c->call].node);
        CallTarget target = b_.call_target_name(call);
        if (b_.call_argument_count(*target.args) > MAX_NODE_ARGS) return raw_statement(s);
        std::vector<ExprValue> values = b_.call_argument_values(*target.args, scope);
        CallSignature sig = b_.signature_for(target.name);
        std::vector<GraphArg> rows;
        for (std::size_t k = 0; k < values.size(); ++k) rows.push_back(argument_name_at(sig, k, values[k].text));
        auto node = b_.add_node(NodeClass::Call, target.name, sig.title, std::move(rows), true, true);
        for (std::size_t k = 0; k < values.size(); ++k) b_.connect_input(node, k, values[k], scope);
        return node;
    }

    if (const auto* f = std::get_if<ls::IfStat>(&s.node)) {
        auto clauses = t.clauses_of(*f);
        if (clauses.size() > MAX_NODE_ARGS) return raw_statement(s);
        std::vector<ExprValue> conds;
        for (const ls::IfClause& cl : clauses)
            if (cl.condition != ls::no_node) conds.push_back(b_.convert_value(cl.condition, scope));
        std::vector<GraphArg> rows;
        for (std::size_t k = 0; k < clauses.size(); ++k) {
            if (clauses[k].condition == ls::no_node) {
                rows.push_back(branch_row("else"));
                continue;
            }
            GraphArg a = make_arg(k == 0 ? "if" : "elseif", conds[k].text);
            a.is_branch = true;
            a.quotable = false;
            rows.push_back(std::move(a));
        }
        auto node = b_.add_node(NodeClass::Flow, "if", "If", std::move(rows), true, true);
        b_.node(node).comment_after = trailing_comments(clauses[0].then_kw);
        for (std::size_t k = 0; k < conds.size(); ++k) b_.connect_input(node, k, conds[k], scope);
        for (std::size_t k = 0; k < clauses.size(); ++k) {
            std::string pending;
            if (k > 0)
                pending =
                    trailing_comments(clauses[k].condition == ls::no_node ? clauses[k].keyword : clauses[k].then_kw);
            ls::TokenIndex closing = k + 1 < clauses.size() ? clauses[k + 1].keyword : f->end_kw;
            VariableScope branch_scope = scope;
            convert_block(clauses[k].body, true, pin_id(node, PIN_FIRST_OUTPUT + k), branch_scope, std::move(pending),
                          closing, false);
        }
        return node;
    }

    if (const auto* n = std::get_if<ls::NumericForStat>(&s.node)) {
        std::vector<LoopInput> inputs;
        inputs.push_back({"from", b_.convert_value(n->start, scope)});
        inputs.push_back({"to", b_.convert_value(n->limit, scope)});
        inputs.push_back({"step", n->step != ls::no_node ? b_.convert_value(n->step, scope) : ExprValue::of_text("")});
        return add_loop_node("for", "For", std::move(inputs), {tokens().token_text(n->name)}, n->body, n->do_kw,
                             n->end_kw, scope);
    }

    if (const auto* g = std::get_if<ls::GenericForStat>(&s.node)) {
        // Inputs, loop variables and the body must fit the node's rows.
        if (g->names.count + 2 > MAX_NODE_ARGS) return raw_statement(s);
        // A pairs loop needs one row more (its order); without it, it is an ordinary "foreach".
        if (g->names.count + 3 <= MAX_NODE_ARGS) {
            if (auto node = add_pairs_node(*g, scope)) return *node;
        }
        std::string in;
        for (ls::ExprId e : t.list(g->values)) in += (in.empty() ? "" : ", ") + b_.expression_text(e);
        std::vector<LoopInput> inputs;
        inputs.push_back({"in", ExprValue::of_text(in)});
        return add_loop_node("foreach", "For each", std::move(inputs), token_texts(g->names), g->body, g->do_kw,
                             g->end_kw, scope);
    }

    if (const auto* w = std::get_if<ls::WhileStat>(&s.node)) {
        std::vector<LoopInput> inputs;
        inputs.push_back({"cond", b_.convert_value(w->condition, scope)});
        return add_loop_node("while", "While", std::move(inputs), {}, w->body, w->do_kw, w->end_kw, scope);
    }

    if (const auto* r = std::get_if<ls::RepeatStat>(&s.node)) {
        std::vector<LoopInput> inputs;
        inputs.push_back(
            {"until", r->condition != ls::no_node ? b_.convert_value(r->condition, scope) : ExprValue::of_text("")});
        return add_loop_node("repeat", "Repeat until", std::move(inputs), {}, r->body, r->repeat_kw, r->until_kw,
                             scope);
    }

    if (const auto* d = std::get_if<ls::DoStat>(&s.node))
        return add_loop_node("do", "Do", {}, {}, d->body, d->do_kw, d->end_kw, scope);

    // goto, labels, skipped text after a syntax error, a break before the end of its block, and a
    // function definition anywhere but the top of the main chunk (moving it there would change
    // what runs).
    return raw_statement(s);
}

}  // namespace

ParsedScript graph_from_lua_source(std::string_view text) { return graph_from_lua_source(text, node_catalogue()); }

ParsedScript graph_from_lua_source(std::string_view text, const NodeCatalogue& catalogue) {
    ParsedScript out;
    std::optional<SplitText> split = split_not_connected(text);
    std::optional<ls::Chunk> block;
    if (split) {
        block = ls::parse(split->body);
        // A block that does not parse counts as none: its comment stays in the main code.
        if (!block->ok()) {
            block.reset();
            split.reset();
        }
    }
    ls::Chunk main = ls::parse(split ? std::string_view(split->main) : text);
    out.errors = main.error_texts();
    // Every node stands on at least one token or comment, so this bounds the node ids.
    std::uint64_t items = main.tokens.tokens.size() + main.tokens.trivia.size() + 2;
    if (block) items += block->tokens.tokens.size() + block->tokens.trivia.size();
    if (items > MAX_NODE_ID) {
        out.errors.push_back("error occurred while creating ast: the script is too long for the graph view");
        return out;
    }

    GraphBuilder b(catalogue);
    b.set_chunk(main);
    const ls::SyntaxTree& t = main.tree;
    ls::walk(
        t,
        [&](ls::StatId id) {
            const ls::Stat& s = t.stats[id];
            const ls::FunctionBody* fb = nullptr;
            std::string name;
            if (const auto* f = std::get_if<ls::FunctionStat>(&s.node)) {
                auto names = t.list(f->names);
                ls::TokenIndex last = f->method != ls::no_token ? f->method : names.back();
                name = std::string(trim(main.text_of(names.front(), last)));
                fb = &t.functions[f->body];
            } else if (const auto* lf = std::get_if<ls::LocalFunctionStat>(&s.node)) {
                name = "local " + std::string(main.tokens.token_text(lf->name));
                fb = &t.functions[lf->body];
            }
            if (!fb) return;
            std::vector<std::string_view> params;
            for (ls::TokenIndex p : t.list(fb->params)) params.push_back(main.tokens.token_text(p));
            if (fb->vararg != ls::no_token) params.push_back("...");
            add_script_function(b.script_functions, name, params);
        },
        nullptr);

    Converter conv(b);
    bool entry = false;
    for (ls::StatId id : t.statements(t.root)) {
        const ls::Stat& s = t.stats[id];
        if (!std::holds_alternative<ls::EmptyStat>(s.node) && !conv.is_function_node(s)) entry = true;
    }
    if (entry) b.add_node(NodeClass::Entry, "entry", "Script runs (cue fired / load)", {}, false, true);
    VariableScope scope;
    auto eof = static_cast<ls::TokenIndex>(main.tokens.tokens.size() - 1);
    conv.convert_block(t.root, entry, entry ? pin_id(1, PIN_FLOW_OUT) : 0, scope, {}, eof, true);

    if (block) {
        b.set_chunk(*block);
        const ls::SyntaxTree& bt = block->tree;
        for (ls::StatId id : bt.statements(bt.root)) {
            const ls::Stat& s = bt.stats[id];
            b.statement_column = block->tokens.tokens[s.first].column;
            VariableScope fresh;
            if (const auto* d = std::get_if<ls::DoStat>(&s.node)) {
                conv.convert_block(d->body, false, 0, fresh, {}, d->end_kw, false);
                continue;
            }
            if (std::holds_alternative<ls::ReturnStat>(s.node) || std::holds_alternative<ls::EmptyStat>(s.node))
                continue;
            if (const auto* c = std::get_if<ls::CallStat>(&s.node)) {
                const auto& call = std::get<ls::SuffixedExpr>(bt.exprs[c->call].node);
                CallTarget target = b.call_target_name(call);
                if (target.name == "__value" && target.args->kind == ls::ArgsKind::Parens &&
                    target.args->values.count == 1) {
                    b.convert_value(bt.list(target.args->values)[0], fresh);
                    continue;
                }
            }
            std::string pending;
            conv.comments_onto(conv.convert_statement(id, fresh), s, pending);
        }
    }
    out.graph.nodes = std::move(b.nodes);
    out.graph.wires = std::move(b.wires);
    return out;
}

}  // namespace nv::visual
