#include "visual/source_text.h"

#include <algorithm>

#include "visual/graph.h"
#include "visual/unicode.h"

namespace nv::visual {

namespace {

// Length of a long bracket "[" "="* "[" at pos (0 when there is none) and its level.
std::size_t long_bracket_open(std::string_view t, std::size_t pos, std::size_t& level) {
    if (pos >= t.size() || t[pos] != '[') return 0;
    std::size_t i = pos + 1;
    while (i < t.size() && t[i] == '=') ++i;
    if (i >= t.size() || t[i] != '[') return 0;
    level = i - pos - 1;
    return i + 1 - pos;
}

// Position just past the closing "]" "="*level "]" from pos, or the end of the text.
std::size_t long_bracket_end(std::string_view t, std::size_t pos, std::size_t level) {
    std::string close = "]" + std::string(level, '=') + "]";
    auto e = t.find(close, pos);
    return e == std::string_view::npos ? t.size() : e + close.size();
}

// Position just past a quoted string that starts at pos (the end of the text when unterminated).
std::size_t quoted_end(std::string_view t, std::size_t pos) {
    char q = t[pos];
    std::size_t i = pos + 1;
    while (i < t.size()) {
        if (t[i] == '\\') {
            i += 2;
            continue;
        }
        if (t[i] == q) return i + 1;
        ++i;
    }
    return t.size();
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

std::string strip_leading_comments(std::string_view text) {
    for (;;) {
        text = trim(text);
        if (text.starts_with("--[[")) {
            auto e = text.find("]]", 4);
            text = e == std::string_view::npos ? std::string_view() : text.substr(e + 2);
        } else if (text.starts_with("--")) {
            auto e = text.find('\n');
            text = e == std::string_view::npos ? std::string_view() : text.substr(e);
        } else {
            break;
        }
    }
    return std::string(trim(text));
}

bool has_long_bracket(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t level = 0;
        if (long_bracket_open(text, i, level)) return true;
    }
    return false;
}

bool has_line_break_in_quoted_string(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
            auto e = t.find('\n', i);
            if (e == std::string_view::npos) return false;
            i = e + 1;
        } else if (c == '"' || c == '\'') {
            std::size_t e = quoted_end(t, i);
            if (std::find(t.begin() + static_cast<std::ptrdiff_t>(i), t.begin() + static_cast<std::ptrdiff_t>(e),
                          '\n') != t.begin() + static_cast<std::ptrdiff_t>(e))
                return true;
            i = e;
        } else {
            ++i;
        }
    }
    return false;
}

std::string dedent_continuation(std::string_view text, std::size_t column) {
    if (column == 0 || text.find('\n') == std::string_view::npos || has_long_bracket(text) ||
        has_line_break_in_quoted_string(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    bool first = true;
    while (pos <= text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!first) {
            std::size_t cut = 0;
            while (cut < column && cut < line.size() && (line[cut] == ' ' || line[cut] == '\t')) ++cut;
            line.remove_prefix(cut);
            out += '\n';
        }
        out += line;
        first = false;
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return out;
}

std::string comment_text(const lua_syntax::TokenStream& tokens, std::span<const lua_syntax::Trivia> trivia) {
    using lua_syntax::TokenKind;
    std::string out;
    std::size_t breaks = 0;
    bool any = false;
    for (const auto& t : trivia) {
        std::string_view text = std::string_view(tokens.text).substr(t.start, t.end - t.start);
        if (t.kind == TokenKind::WhiteSpace) {
            breaks += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
            continue;
        }
        // Comments, and a "#" first line, which only a comment field can keep.
        if (any) out += breaks == 0 ? " " : breaks == 1 ? "\n" : "\n\n";
        out += text;
        any = true;
        breaks = 0;
    }
    if (any && breaks >= 2) out += '\n';
    return out;
}

std::string join_nonempty(std::string_view a, std::string_view b, char separator) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    std::string out(a);
    out += separator;
    out += b;
    return out;
}

std::vector<std::string_view> variable_references(std::string_view t) {
    std::vector<std::string_view> out;
    char last = ' ';
    std::size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        std::size_t level = 0;
        if (c == '"' || c == '\'') {
            i = quoted_end(t, i);
            last = c;
        } else if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
            // A long comment runs to its closing bracket, a line comment to the end of its line.
            if (long_bracket_open(t, i + 2, level)) {
                i = long_bracket_end(t, i + 2, level);
                continue;
            }
            auto e = t.find('\n', i);
            if (e == std::string_view::npos) break;
            i = e;
        } else if (std::size_t len = long_bracket_open(t, i, level)) {
            i = long_bracket_end(t, i + len, level);
            last = ']';
        } else if (c == '.' && i + 1 < t.size() && t[i + 1] == '.') {
            // ".." and "..." are operators: a name after them is read, not a field.
            while (i < t.size() && t[i] == '.') ++i;
            last = '+';
        } else if (ascii_digit(c)) {
            while (i < t.size() && (ascii_alnum(t[i]) || t[i] == '.')) ++i;
            last = '0';
        } else {
            std::size_t start = i;
            char32_t cp = next_code_point(t, i);
            if (is_identifier_start(cp)) {
                std::size_t end = i;
                while (end < t.size()) {
                    std::size_t next = end;
                    if (!is_identifier_continue(next_code_point(t, next))) break;
                    end = next;
                }
                std::string_view name = t.substr(start, end - start);
                if (last != '.' && last != ':' && !is_lua_keyword(name)) out.push_back(name);
                i = end;
                last = 'a';
            } else if (!is_white_space(cp)) {
                last = c;
            }
        }
    }
    return out;
}

}  // namespace nv::visual
