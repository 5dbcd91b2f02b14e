// Catalogue entries read from an integration module's Lua text: every top-level `function M.name`
// with the comment lines above it as help.
#include <algorithm>

#include "lua_syntax/tree.h"
#include "visual/catalogue.h"
#include "visual/unicode.h"

namespace nv::visual {

namespace {

namespace ls = lua_syntax;

struct DocComment {
    std::vector<std::string_view> lines;
    std::size_t line_breaks = 0;
    bool seen_comment = false;
};

DocComment doc_comment(const ls::TokenStream& ts, ls::TokenIndex first) {
    DocComment d;
    auto lead = ts.leading(first);
    for (std::size_t k = 0; k < lead.size(); ++k) {
        const ls::Trivia& t = lead[k];
        std::string_view text = std::string_view(ts.text).substr(t.start, t.end - t.start);
        if (t.kind == ls::TokenKind::WhiteSpace) {
            d.line_breaks += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        } else if (t.kind == ls::TokenKind::LineComment) {
            if (d.line_breaks > 1) d.lines.clear();
            std::string_view body = trim(text.substr(2));
            bool only_dashes = std::all_of(body.begin(), body.end(), [](char c) { return c == '-'; });
            if (!only_dashes) d.lines.push_back(body);  // an empty text is all dashes too
            d.line_breaks = 0;
            d.seen_comment = true;
        }
    }
    return d;
}

CatalogueParam module_param(std::string_view name) {
    std::string lower = to_lower(name);
    auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
    if (lower == "ip" || lower == "host") return {std::string(name), "\"127.0.0.1\"", "IP address", ValueType::String};
    if (lower == "port") return {std::string(name), "8000", "port", ValueType::Number};
    if (has("address") || has("command") || has("name") || has("text") || has("path"))
        return {std::string(name), "\"\"", "", ValueType::String};
    return {std::string(name), "1", "", ValueType::Any};
}

std::string title_words(std::string_view name) {
    std::string out;
    std::size_t pos = 0;
    while (pos < name.size()) {
        char32_t c = next_code_point(name, pos);
        if (is_upper_case(c) && !out.empty()) out += ' ';
        out += to_lower(c);
    }
    return out;
}

}  // namespace

std::vector<CatalogueEntry> module_entries(const ModuleText& module) {
    std::vector<CatalogueEntry> out;
    ls::Chunk chunk = ls::parse(module.text);
    if (!chunk.ok() || chunk.tree.root == ls::no_node) return out;
    const ls::SyntaxTree& t = chunk.tree;
    const ls::TokenStream& ts = chunk.tokens;
    std::string label(module_label(module.key));
    std::string carried;
    for (ls::StatId id : t.statements(t.root)) {
        const ls::Stat& s = t.stats[id];
        if (std::holds_alternative<ls::ReturnStat>(s.node)) continue;
        const auto* f = std::get_if<ls::FunctionStat>(&s.node);
        bool qualifies =
            f && f->names.count == 2 && f->method == ls::no_token && ts.token_text(t.list(f->names)[0]) == "M";
        if (!qualifies) {
            carried.clear();
            continue;
        }
        DocComment doc = doc_comment(ts, s.first);
        std::string help;
        if (!doc.lines.empty()) {
            for (std::string_view l : doc.lines) {
                if (!help.empty()) help += ' ';
                help += l;
            }
            carried = help;
        } else if (doc.line_breaks < (doc.seen_comment ? 2u : 1u)) {
            help = carried;
        } else {
            carried.clear();
        }
        const ls::FunctionBody& body = t.functions[f->body];
        std::string_view fname = ts.token_text(t.list(f->names)[1]);
        CatalogueEntry e;
        e.name = module.key + "." + std::string(fname);
        e.title = label + " " + title_words(fname);
        e.group = label;
        e.help = std::move(help);
        for (ls::TokenIndex p : t.list(body.params)) e.params.push_back(module_param(ts.token_text(p)));
        e.optional_count = static_cast<std::uint32_t>(e.params.size());
        e.vararg = {"arg", "1", "argument", body.vararg != ls::no_token ? ValueType::Any : ValueType::None};
        e.returns = ValueType::None;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace nv::visual
