// The statement half of Lua generation: script order, statements with their comments, branches and
// bodies, and the not-connected block.
#include "visual/codegen.h"

#include <algorithm>
#include <unordered_set>

#include "lua_syntax/tokens.h"

namespace nv::visual {

namespace {

constexpr std::string_view NOT_CONNECTED_HEADER = "graph: not connected (nodes the Graph view keeps; this doesn't run)";

std::string_view rtrim(std::string_view t) {
    while (!t.empty() && is_lua_space(t.back())) t.remove_suffix(1);
    return t;
}

void apply_blank_line_rule(std::string& out) {
    if (!out.empty() && (out.size() == 1 || !out.ends_with("\n\n"))) out += '\n';
}

// The first line feed of a statement's text that lies outside strings and comments.
std::optional<std::size_t> first_code_line_feed(std::string_view text) {
    auto tokens = lua_syntax::tokenize(text);
    std::optional<std::size_t> best;
    for (const auto& t : tokens.trivia) {
        if (t.kind != lua_syntax::TokenKind::WhiteSpace) continue;
        auto piece = text.substr(t.start, t.end - t.start);
        auto nl = piece.find('\n');
        if (nl != std::string_view::npos && (!best || t.start + nl < *best)) best = t.start + nl;
    }
    return best;
}

class StatementWriter {
public:
    explicit StatementWriter(const ScriptGraph& graph) : graph_(graph), gen_(graph) {}

    GeneratedLua run();

private:
    void write_line(std::size_t level, std::string_view text) {
        gen_.out.append(level * 4, ' ');
        gen_.out += text;
        gen_.out += '\n';
    }
    void write_comment_lines(std::size_t level, std::string_view text);
    void emit_statement(const GraphNode& n, std::size_t level);
    void emit_chain(PinId pin, std::size_t level);
    void emit_body(const GraphNode& n, std::size_t level);
    void emit_function(const GraphNode& r);
    void emit_raw_form(const GraphNode& n, std::size_t level);
    void emit_roots_below(std::uint32_t id);
    const GraphNode* flow_target(PinId pin) const {
        auto it = gen_.flow_targets.find(pin);
        if (it == gen_.flow_targets.end()) return nullptr;
        auto nit = gen_.nodes_by_id.find(it->second);
        return nit == gen_.nodes_by_id.end() ? nullptr : nit->second;
    }
    void write_continues(const GraphNode& n, std::size_t level) {
        write_line(level, "-- (continues at \"" + n.label + "\", written above)");
    }
    void write_unconnected_block();

    const ScriptGraph& graph_;
    LuaGenerator gen_;
    std::vector<const GraphNode*> roots_;
    std::vector<bool> root_done_;
    std::uint32_t unconnected_ = 0;
};

void StatementWriter::write_comment_lines(std::size_t level, std::string_view text) {
    if (text.empty()) return;
    std::size_t pos = 0;
    while (true) {
        auto nl = text.find('\n', pos);
        std::string_view piece = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (piece.starts_with("--")) {
            write_line(level, piece);
        } else {
            while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            gen_.out += piece;
            gen_.out += '\n';
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
}

void StatementWriter::emit_chain(PinId pin, std::size_t level) {
    while (const GraphNode* n = flow_target(pin)) {
        if (gen_.written.contains(n->id)) {
            write_continues(*n, level);
            return;
        }
        emit_statement(*n, level);
        if (!n->has_flow_out) return;
        pin = pin_id(n->id, PIN_FLOW_OUT);
    }
}

void StatementWriter::emit_body(const GraphNode& n, std::size_t level) {
    for (std::size_t i = 0; i < n.args.size(); ++i) {
        if (n.args[i].is_branch) {
            emit_chain(pin_id(n.id, PIN_FIRST_OUTPUT + i), level + 1);
            return;
        }
    }
}

void StatementWriter::emit_raw_form(const GraphNode& n, std::size_t level) {
    std::string text;
    for (std::size_t i = 0; i < n.args.size(); ++i) {
        if (i) text += '\n';
        text += rtrim(n.args[i].value);
    }
    if (trim(text).empty()) return;
    write_line(level, indent_continuation_lines(text, level));
}

void StatementWriter::emit_statement(const GraphNode& n, std::size_t L) {
    gen_.mark_written(n.id);
    gen_.indent = L;
    write_comment_lines(L, n.comment_before);
    const std::size_t start = gen_.out.size();
    std::vector<std::optional<std::string>> set(n.args.size());
    std::vector<std::string> v(n.args.size());
    for (std::size_t i = 0; i < n.args.size(); ++i) {
        set[i] = gen_.input_text(n, i);
        v[i] = set[i].value_or("nil");
    }
    auto names = [&] {
        std::string s;
        for (const auto& a : n.args) {
            if (!a.has_output) continue;
            if (!s.empty()) s += ", ";
            s += a.name;
        }
        return s;
    };
    auto arg_v = [&](std::size_t i) -> std::string { return i < v.size() ? v[i] : std::string("nil"); };
    auto body_end = [&](std::string_view header) {
        write_line(L, header);
        emit_body(n, L);
        write_line(L, "end");
    };
    // Set values up to the last one, unset ones before it written "nil".
    auto kept_values = [&] {
        std::size_t last = 0;
        for (std::size_t i = 0; i < set.size(); ++i)
            if (set[i]) last = i + 1;
        std::string s;
        for (std::size_t i = 0; i < last; ++i) {
            if (i) s += ", ";
            s += v[i];
        }
        return s;
    };

    switch (n.node_class()) {
        case NodeClass::Call: {
            if (auto bare = gen_.bare_call_argument(n, 0)) {
                write_line(L, n.kind + *bare);
                break;
            }
            std::string s = n.kind + "(";
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (i) s += ", ";
                s += v[i];
            }
            write_line(L, s + ")");
            break;
        }
        case NodeClass::Flow: {
            const std::string& k = n.kind;
            if (k == "if") {
                for (std::size_t i = 0; i < n.args.size(); ++i) {
                    const auto& nm = n.args[i].name;
                    if (nm == "if")
                        write_line(L, "if " + v[i] + " then");
                    else if (nm == "elseif")
                        write_line(L, "elseif " + v[i] + " then");
                    else
                        write_line(L, "else");
                    emit_chain(pin_id(n.id, PIN_FIRST_OUTPUT + i), L + 1);
                }
                write_line(L, "end");
            } else if (k == "for") {
                std::string step;
                if (set.size() > 2 && set[2]) step = ", " + *set[2];
                body_end("for " + names() + " = " + arg_v(0) + ", " + arg_v(1) + step + " do");
            } else if (k == "foreach") {
                body_end("for " + names() + " in " + arg_v(0) + " do");
            } else if (k == "pairs" || k == "ipairs") {
                body_end("for " + names() + " in " + k + "(" + arg_v(0) + ") do");
            } else if (k == "while") {
                body_end("while " + arg_v(0) + " do");
            } else if (k == "repeat") {
                write_line(L, "repeat");
                emit_body(n, L);
                write_line(L, "until " + arg_v(0));
            } else if (k == "do") {
                body_end("do");
            } else if (k == "return") {
                std::string s = "return ";
                s += n.args.size() == 1 ? v[0] : kept_values();
                write_line(L, rtrim(s));
            } else if (k == "break") {
                write_line(L, "break");
            } else if (k == "setfield") {
                std::string value = n.args.size() > 2 ? gen_.input_text(n, 2).value_or("nil") : std::string("nil");
                write_line(L, gen_.index_text(n) + " = " + value);
            } else {
                emit_raw_form(n, L);
            }
            break;
        }
        case NodeClass::Variable: {
            std::string targets;
            for (std::size_t i = 0; i < n.args.size(); ++i) {
                if (i) targets += ", ";
                targets += n.args[i].name;
            }
            std::string values = kept_values();
            const bool local = n.kind == "local";
            if (local && values.empty())
                write_line(L, "local " + targets);
            else
                write_line(L, (local ? "local " : "") + targets + " = " + values);
            break;
        }
        case NodeClass::RawLua:
            if (n.kind == "comment") {
                std::string text;
                for (std::size_t i = 0; i < n.args.size(); ++i) {
                    if (i) text += '\n';
                    text += n.args[i].value;
                }
                write_comment_lines(L, text);
            } else {
                emit_raw_form(n, L);
            }
            break;
        default:
            emit_raw_form(n, L);
            break;
    }
    // A line starting with "(" would continue the previous statement as a call.
    const std::size_t own = start + L * 4;
    if (own < gen_.out.size() && gen_.out[own] == '(' && gen_.out.compare(start, L * 4, std::string(L * 4, ' ')) == 0)
        gen_.out.insert(own, 1, ';');
    if (!n.comment_after.empty()) {
        auto nl = first_code_line_feed(std::string_view(gen_.out).substr(start));
        if (nl)
            gen_.out.insert(start + *nl, " " + n.comment_after);
        else
            write_line(L, n.comment_after);
    }
    write_comment_lines(L, n.comment_end);
}

void StatementWriter::emit_function(const GraphNode& r) {
    if (r.node_class() == NodeClass::RawLua) {
        emit_statement(r, 0);
        return;
    }
    gen_.mark_written(r.id);
    apply_blank_line_rule(gen_.out);
    write_comment_lines(0, r.comment_before);
    std::string params;
    for (std::size_t i = 0; i < r.args.size(); ++i) {
        if (i) params += ", ";
        params += r.args[i].name;
    }
    std::string header = r.kind.starts_with("local ") ? "local function " + r.kind.substr(6) + "(" + params + ")"
                                                      : "function " + r.kind + "(" + params + ")";
    if (!r.comment_after.empty()) header += " " + r.comment_after;
    write_line(0, header);
    emit_chain(pin_id(r.id, PIN_FLOW_OUT), 1);
    write_line(0, "end");
    write_comment_lines(0, r.comment_end);
    gen_.out += '\n';
}

void StatementWriter::emit_roots_below(std::uint32_t id) {
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        if (root_done_[i] || roots_[i]->id >= id) continue;
        root_done_[i] = true;
        emit_function(*roots_[i]);
    }
}

void StatementWriter::write_unconnected_block() {
    std::unordered_set<std::uint32_t> targets;
    for (const auto& [pin, id] : gen_.flow_targets) targets.insert(id);
    std::vector<const GraphNode*> unconnected;
    for (const auto& n : graph_.nodes)
        if (!gen_.written.contains(n.id) && n.node_class() != NodeClass::Expression) unconnected.push_back(&n);
    unconnected_ = static_cast<std::uint32_t>(unconnected.size());

    std::string main = std::move(gen_.out);
    gen_.out.clear();
    auto write_chain_from = [&](const GraphNode& s) {
        gen_.out += "do\n";
        emit_statement(s, 1);
        if (s.has_flow_out) emit_chain(pin_id(s.id, PIN_FLOW_OUT), 1);
        gen_.out += "end\n";
    };
    for (const GraphNode* s : unconnected)
        if (!targets.contains(s->id) && !gen_.written.contains(s->id)) write_chain_from(*s);
    // What is left lies on loops of flow wires: start each loop at its first node in list order.
    for (const GraphNode* s : unconnected)
        if (!gen_.written.contains(s->id)) write_chain_from(*s);
    std::unordered_set<std::uint32_t> feeding;
    for (const auto& [pin, id] : gen_.value_sources) feeding.insert(id);
    for (const auto& n : graph_.nodes) {
        if (n.node_class() != NodeClass::Expression || gen_.written.contains(n.id) || feeding.contains(n.id)) continue;
        ++unconnected_;
        gen_.indent = 0;
        gen_.depth = 0;
        gen_.out += "__value(" + gen_.emit_expression(n) + ")\n";
    }
    std::string body = std::move(gen_.out);
    gen_.out = std::move(main);
    if (body.empty()) return;
    std::size_t level = 2;
    while (body.find("]" + std::string(level, '=') + "]") != std::string::npos) ++level;
    const std::string eq(level, '=');
    apply_blank_line_rule(gen_.out);
    gen_.out += "--[" + eq + "[ ";
    gen_.out += NOT_CONNECTED_HEADER;
    gen_.out += '\n';
    gen_.out += body;
    gen_.out += "]" + eq + "]\n";
}

GeneratedLua StatementWriter::run() {
    std::vector<const GraphNode*> entries;
    for (const auto& n : graph_.nodes) {
        if (n.has_flow_in) continue;
        auto c = n.node_class();
        if (c == NodeClass::EventHandler || c == NodeClass::RawLua || c == NodeClass::Function) roots_.push_back(&n);
        if (c == NodeClass::Entry) entries.push_back(&n);
    }
    auto by_id = [](const GraphNode* a, const GraphNode* b) { return a->id < b->id; };
    std::stable_sort(roots_.begin(), roots_.end(), by_id);
    std::stable_sort(entries.begin(), entries.end(), by_id);
    root_done_.assign(roots_.size(), false);

    for (const GraphNode* e : entries) {
        gen_.mark_written(e->id);
        write_comment_lines(0, e->comment_before);
        PinId pin = pin_id(e->id, PIN_FLOW_OUT);
        while (const GraphNode* n = flow_target(pin)) {
            emit_roots_below(n->id);
            if (gen_.written.contains(n->id)) {
                write_continues(*n, 0);
                break;
            }
            emit_statement(*n, 0);
            if (!n->has_flow_out) break;
            pin = pin_id(n->id, PIN_FLOW_OUT);
        }
    }
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        if (root_done_[i]) continue;
        root_done_[i] = true;
        emit_function(*roots_[i]);
    }
    for (const auto& n : graph_.nodes)
        if (n.node_class() == NodeClass::Entry && !n.has_flow_in) write_comment_lines(0, n.comment_end);
    write_unconnected_block();

    GeneratedLua result;
    result.code = std::string(rtrim(gen_.out));
    result.code += '\n';
    result.node_order = std::move(gen_.node_order);
    result.unconnected_count = unconnected_;
    result.expressions_too_large = gen_.too_large;
    result.value_cycles_cut = gen_.cycles_cut;
    return result;
}

}  // namespace

GeneratedLua generate_lua_from_graph(const ScriptGraph& graph) { return StatementWriter(graph).run(); }

std::vector<std::string> comment_texts(std::string_view text) {
    std::vector<std::string> out;
    auto tokens = lua_syntax::tokenize(text);
    if (tokens.tokens.empty()) return out;
    for (const auto& t : tokens.trivia) {
        if (!lua_syntax::is_comment(t.kind)) continue;
        std::string c;
        bool space = false;
        for (char ch : text.substr(t.start, t.end - t.start)) {
            if (is_lua_space(ch)) {
                space = true;
                continue;
            }
            if (space && !c.empty()) c += ' ';
            space = false;
            c += ch;
        }
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace nv::visual
