#include "lua_syntax/readers.h"

namespace nv::lua_syntax {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string collapse_blanks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool blank = false;
    for (char c : s) {
        if (is_space(c)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace

std::vector<std::string> comment_texts(std::string_view text) {
    TokenStream ts = tokenize(text);
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < ts.trivia.size(); ++i)
        if (is_comment(ts.trivia[i].kind)) out.push_back(collapse_blanks(ts.trivia_text(i)));
    return out;
}

std::vector<FunctionDefinition> global_function_definitions(const Chunk& chunk) {
    const SyntaxTree& t = chunk.tree;
    std::vector<FunctionDefinition> out;
    if (t.root == no_node) return out;
    for (StatId id : t.statements(t.root)) {
        const Stat& s = t.stats[id];
        if (auto* f = std::get_if<FunctionStat>(&s.node)) {
            if (f->names.count == 1 && f->method == no_token) {
                TokenIndex name = t.list(f->names)[0];
                out.push_back({std::string(chunk.tokens.token_text(name)), chunk.tokens.tokens[s.first].line});
            }
        } else if (auto* a = std::get_if<AssignStat>(&s.node)) {
            auto targets = t.list(a->targets);
            auto values = t.list(a->values);
            for (std::size_t i = 0; i < targets.size() && i < values.size(); ++i) {
                auto* name = std::get_if<NameExpr>(&t.exprs[targets[i]].node);
                if (name && std::holds_alternative<FunctionExpr>(t.exprs[values[i]].node))
                    out.push_back(
                        {std::string(chunk.tokens.token_text(name->token)), chunk.tokens.tokens[name->token].line});
            }
        }
    }
    return out;
}

}  // namespace nv::lua_syntax
