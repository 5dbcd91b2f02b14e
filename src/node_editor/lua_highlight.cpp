#include "node_editor/lua_highlight.h"

#include <algorithm>

#include "lua_syntax/tokens.h"

namespace nv::node_editor {

namespace ls = nv::lua_syntax;

namespace {

constexpr std::string_view NO_BREAK_SPACE = "\xC2\xA0";

struct Piece {
    std::uint32_t start, end;
    ls::TokenKind kind;
    ls::Sym sym;
};

std::optional<std::string_view> colour_of(const Piece& p) {
    switch (p.kind) {
        case ls::TokenKind::LineComment:
        case ls::TokenKind::LongComment:
            return COMMENT_COLOUR;
        case ls::TokenKind::Number:
            return NUMBER_COLOUR;
        case ls::TokenKind::QuotedString:
        case ls::TokenKind::LongString:
            return STRING_COLOUR;
        case ls::TokenKind::Keyword:
            if (p.sym == ls::Sym::Goto) return std::nullopt;
            return KEYWORD_COLOUR;
        default:
            return std::nullopt;
    }
}

bool char_boundary(std::string_view text, std::uint32_t at) {
    if (at == 0 || at == text.size()) return true;
    if (at > text.size()) return false;
    return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool escaped(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}

void append_piece(std::string& out, std::string_view piece, std::optional<std::string_view> colour) {
    if (!colour) {
        for (char c : piece) {
            if (escaped(c)) out += '\\';
            out += c;
        }
        return;
    }
    // Text inside the font tags is read as HTML: markup characters go as entities, and blanks
    // that HTML would fold (leading, repeated, tabs) as no-break spaces.
    out += "<font color=\"";
    out += *colour;
    out += "\">";
    bool after_blank = true;
    for (char c : piece) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '\t') {
            for (int k = 0; k < 4; ++k) out += NO_BREAK_SPACE;
        } else if (c == ' ') {
            if (after_blank)
                out += NO_BREAK_SPACE;
            else
                out += ' ';
        } else {
            if (escaped(c)) out += '\\';
            out += c;
        }
        after_blank = c == ' ' || c == '\t';
    }
    out += "</font>";
}

// Calls f for each line-feed-separated piece (a text ending in a line feed has an empty last
// piece), writing the line feed between pieces into out.
template <class F>
void for_each_line(std::string_view text, std::string& out, F&& f) {
    while (true) {
        const std::size_t nl = text.find('\n');
        f(text.substr(0, nl));
        if (nl == std::string_view::npos) return;
        out += '\n';
        text.remove_prefix(nl + 1);
    }
}

}  // namespace

std::vector<HighlightSpan> lua_highlight_spans(std::string_view text) {
    const ls::TokenStream stream = ls::tokenize(text);
    // Comments and blanks are trivia here; colouring walks both in text order.
    std::vector<Piece> pieces;
    pieces.reserve(stream.tokens.size() + stream.trivia.size());
    for (const ls::Token& t : stream.tokens)
        if (t.kind != ls::TokenKind::EndOfText) pieces.push_back({t.start, t.end, t.kind, t.sym});
    for (const ls::Trivia& t : stream.trivia) pieces.push_back({t.start, t.end, t.kind, ls::Sym::None});
    std::ranges::stable_sort(pieces, {}, &Piece::start);

    std::vector<HighlightSpan> spans;
    std::size_t p = 0;
    for (const Piece& piece : pieces) {
        if (piece.end < piece.start || piece.start < p || !char_boundary(text, piece.start) ||
            !char_boundary(text, piece.end))
            continue;
        if (piece.start > p) spans.push_back({p, piece.start, std::nullopt});
        if (piece.end > piece.start) spans.push_back({piece.start, piece.end, colour_of(piece)});
        p = piece.end;
    }
    if (p < text.size()) spans.push_back({p, text.size(), std::nullopt});
    return spans;
}

std::string lua_highlight_markup(std::string_view text) {
    std::string markup;
    markup.reserve(text.size() * 2);
    for (const HighlightSpan& span : lua_highlight_spans(text)) {
        for_each_line(text.substr(span.start, span.end - span.start), markup, [&](std::string_view piece) {
            if (!piece.empty()) append_piece(markup, piece, span.colour);
        });
    }
    std::string out;
    out.reserve(markup.size() + 16);
    for_each_line(markup, out, [&out](std::string_view line) {
        if (line.empty()) {
            out += NO_BREAK_SPACE;
            return;
        }
        std::size_t i = 0;
        for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i)
            for (int k = 0; k < (line[i] == '\t' ? 4 : 1); ++k) out += NO_BREAK_SPACE;
        out.append(line.substr(i));
    });
    return out;
}

void highlight_lua(ScriptEditorPort& window, std::string_view text) {
    window.set_highlighted_markup(lua_highlight_markup(text));
}

}  // namespace nv::node_editor
