// Lua 5.4 lexer that keeps every byte: tokens plus white space and comments as trivia, with the
// checks luac makes while reading (escapes, numerals, long brackets). Hand-written because no
// packaged tokenizer keeps trivia.
#include <fmt/format.h>

#include <array>
#include <cstring>

#include "core/utf8.h"
#include "lua_syntax/tokens.h"

namespace nv::lua_syntax {

namespace {

constexpr std::size_t max_errors = 200;

constexpr std::array<std::pair<std::string_view, Sym>, 22> keywords{{
    {"and", Sym::And},           {"break", Sym::Break},   {"do", Sym::Do},       {"else", Sym::Else},
    {"elseif", Sym::Elseif},     {"end", Sym::End},       {"false", Sym::False}, {"for", Sym::For},
    {"function", Sym::Function}, {"goto", Sym::Goto},     {"if", Sym::If},       {"in", Sym::In},
    {"local", Sym::Local},       {"nil", Sym::Nil},       {"not", Sym::Not},     {"or", Sym::Or},
    {"repeat", Sym::Repeat},     {"return", Sym::Return}, {"then", Sym::Then},   {"true", Sym::True},
    {"until", Sym::Until},       {"while", Sym::While},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_xdigit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_newline(char c) { return c == '\n' || c == '\r'; }
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Bytes of the UTF-8 character at `pos`; an invalid sequence counts as a single byte.
std::size_t utf8_length(std::string_view s, std::size_t pos) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, cp = b & 0x07;
    } else {
        return 1;
    }
    if (pos + n > s.size()) return 1;
    for (std::size_t i = 1; i < n; ++i) {
        auto c = static_cast<unsigned char>(s[pos + i]);
        if ((c & 0xC0) != 0x80) return 1;
        cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 1;
    return n;
}

// Whether luac reads this numeral (as luaO_str2num does: integer, else strtod's grammar).
bool valid_numeral(std::string_view s) {
    std::size_t i = 0, digits = 0;
    bool hex = s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (hex) i = 2;
    auto is_d = [&](char c) { return hex ? is_xdigit(c) : is_digit(c); };
    while (i < s.size() && is_d(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_d(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (hex ? (s[i] == 'p' || s[i] == 'P') : (s[i] == 'e' || s[i] == 'E'))) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

struct Item {
    std::uint32_t start, end, line, column;
    TokenKind kind;
    Sym sym;
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    void run(TokenStream& out) {
        out_ = &out;
        items_.reserve(s_.size() / 3 + 2);
        first_line();
        while (p_ < s_.size()) next_item();
        push(p_, TokenKind::EndOfText, Sym::None, p_);
        attribute(out);
    }

private:
    std::string_view s_;
    std::size_t p_ = 0;
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
    // Column cache: code points from line_start_ to col_pos_.
    std::size_t col_pos_ = 0;
    std::uint32_t col_ = 0;
    std::vector<Item> items_;
    TokenStream* out_ = nullptr;

    std::uint32_t column_at(std::size_t pos) {
        if (col_pos_ < line_start_ || col_pos_ > pos) col_pos_ = line_start_, col_ = 0;
        while (col_pos_ < pos) col_pos_ += utf8_length(s_, col_pos_), ++col_;
        return col_;
    }
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    bool more(std::size_t i) const { return i < s_.size(); }

    // Consumes one line break at `i` (\n, \r, \r\n or \n\r count once) and starts a new line.
    std::size_t line_break(std::size_t i) {
        char c = s_[i++];
        if (more(i) && is_newline(s_[i]) && s_[i] != c) ++i;
        ++line_;
        line_start_ = i;
        return i;
    }

    void error(std::size_t offset, std::uint32_t line, std::uint32_t column, std::string message) {
        if (out_->errors.size() >= max_errors) return;  // a binary file would give one per byte
        Diagnostic d;
        d.stage = Diagnostic::Stage::Tokenizing;
        d.offset = static_cast<std::uint32_t>(offset);
        d.line = line;
        d.column = column;
        d.message = fmt::format("{} at {}:{}", message, line, column + 1);
        out_->errors.push_back(std::move(d));
    }

    void push(std::size_t start, TokenKind kind, Sym sym, std::size_t end, std::uint32_t line, std::uint32_t column) {
        items_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), line, column, kind, sym});
    }
    void push(std::size_t start, TokenKind kind, Sym sym, std::size_t end) {
        push(start, kind, sym, end, line_, column_at(start));
    }

    void first_line() {
        std::size_t i = 0;
        if (s_.starts_with("\xEF\xBB\xBF")) i = 3;
        if (at(i) == '#') {
            // luac skips this line up to its "\n" only; a "\r" in it is part of it
            while (more(i) && s_[i] != '\n') ++i;
        }
        if (i > 0) {
            push(0, TokenKind::FirstLine, Sym::None, i, 1, 0);
            p_ = i;
        }
    }

    // Level of a long bracket opening at `i` ("[", k "=", "["): k, or -1 when it is not one.
    // `end` receives the position after the scanned "[="; -2 marks "[=" without the second "[".
    int long_bracket(std::size_t i, std::size_t& end) const {
        std::size_t j = i + 1;
        while (more(j) && s_[j] == '=') ++j;
        end = j;
        if (at(j) == '[') {
            end = j + 1;
            return static_cast<int>(j - i - 1);
        }
        return j == i + 1 ? -1 : -2;
    }

    // Reads a long bracket body after its opening; returns whether the closing bracket was found.
    bool long_body(std::size_t& i, int level) {
        while (more(i)) {
            char c = s_[i];
            if (c == ']') {
                std::size_t j = i + 1;
                while (more(j) && s_[j] == '=') ++j;
                if (at(j) == ']' && static_cast<int>(j - i - 1) == level) {
                    i = j + 1;
                    return true;
                }
                i = j;  // the "=" run cannot start a closing bracket
            } else if (is_newline(c)) {
                i = line_break(i);
            } else {
                ++i;
            }
        }
        return false;
    }

    void next_item() {
        std::size_t start = p_;
        char c = s_[p_];
        std::uint32_t line = line_, column = column_at(start);
        auto sym = [&](Sym s, std::size_t len) {
            p_ += len;
            push(start, TokenKind::Symbol, s, p_, line, column);
        };
        if (is_blank(c) || is_newline(c)) {
            std::size_t i = p_;
            while (more(i) && is_blank(s_[i])) ++i;
            if (more(i) && is_newline(s_[i])) i = line_break(i);
            p_ = i;
            push(start, TokenKind::WhiteSpace, Sym::None, p_, line, column);
            return;
        }
        if (is_alpha(c)) {
            std::size_t i = p_ + 1;
            while (more(i) && is_alnum(s_[i])) ++i;
            auto word = s_.substr(p_, i - p_);
            p_ = i;
            for (auto& [k, s] : keywords) {
                if (k == word) {
                    push(start, TokenKind::Keyword, s, p_, line, column);
                    return;
                }
            }
            push(start, TokenKind::Name, Sym::None, p_, line, column);
            return;
        }
        if (is_digit(c) || (c == '.' && is_digit(at(p_ + 1)))) {
            numeral(line, column);
            return;
        }
        switch (c) {
            case '-':
                if (at(p_ + 1) == '-') return comment(line, column);
                return sym(Sym::Minus, 1);
            case '"':
            case '\'':
                return quoted(line, column);
            case '[': {
                std::size_t end;
                int level = long_bracket(p_, end);
                if (level >= 0) {
                    std::size_t i = end;
                    bool closed = long_body(i, level);
                    p_ = i;
                    if (!closed) error(start, line, column, "unfinished long string");
                    push(start, TokenKind::LongString, Sym::None, p_, line, column);
                    return;
                }
                if (level == -2) {
                    error(start, line, column, "invalid long string delimiter");
                    return sym(Sym::None, end - p_);
                }
                return sym(Sym::LBracket, 1);
            }
            case '=':
                return at(p_ + 1) == '=' ? sym(Sym::Eq, 2) : sym(Sym::Assign, 1);
            case '<':
                if (at(p_ + 1) == '=') return sym(Sym::Le, 2);
                if (at(p_ + 1) == '<') return sym(Sym::Shl, 2);
                return sym(Sym::Lt, 1);
            case '>':
                if (at(p_ + 1) == '=') return sym(Sym::Ge, 2);
                if (at(p_ + 1) == '>') return sym(Sym::Shr, 2);
                return sym(Sym::Gt, 1);
            case '/':
                return at(p_ + 1) == '/' ? sym(Sym::DoubleSlash, 2) : sym(Sym::Slash, 1);
            case '~':
                return at(p_ + 1) == '=' ? sym(Sym::Ne, 2) : sym(Sym::Tilde, 1);
            case ':':
                return at(p_ + 1) == ':' ? sym(Sym::DoubleColon, 2) : sym(Sym::Colon, 1);
            case '.':
                if (at(p_ + 1) == '.') return at(p_ + 2) == '.' ? sym(Sym::Dots, 3) : sym(Sym::Concat, 2);
                return sym(Sym::Dot, 1);
            case '+':
                return sym(Sym::Plus, 1);
            case '*':
                return sym(Sym::Star, 1);
            case '%':
                return sym(Sym::Percent, 1);
            case '^':
                return sym(Sym::Caret, 1);
            case '#':
                return sym(Sym::Hash, 1);
            case '&':
                return sym(Sym::Amp, 1);
            case '|':
                return sym(Sym::Pipe, 1);
            case '(':
                return sym(Sym::LParen, 1);
            case ')':
                return sym(Sym::RParen, 1);
            case '{':
                return sym(Sym::LBrace, 1);
            case '}':
                return sym(Sym::RBrace, 1);
            case ']':
                return sym(Sym::RBracket, 1);
            case ';':
                return sym(Sym::Semicolon, 1);
            case ',':
                return sym(Sym::Comma, 1);
            default: {
                std::size_t len = utf8_length(s_, p_);
                error(start, line, column, fmt::format("unexpected character '{}'", error_excerpt(s_.substr(p_, len))));
                return sym(Sym::None, len);
            }
        }
    }

    void comment(std::uint32_t line, std::uint32_t column) {
        std::size_t start = p_;
        std::size_t i = p_ + 2;
        if (at(i) == '[') {
            std::size_t end;
            int level = long_bracket(i, end);
            if (level >= 0) {
                i = end;
                bool closed = long_body(i, level);
                p_ = i;
                if (!closed) error(start, line, column, "unfinished long comment");
                push(start, TokenKind::LongComment, Sym::None, p_, line, column);
                return;
            }
        }
        while (more(i) && !is_newline(s_[i])) ++i;
        p_ = i;
        push(start, TokenKind::LineComment, Sym::None, p_, line, column);
    }

    void numeral(std::uint32_t line, std::uint32_t column) {
        std::size_t start = p_;
        std::size_t i = p_;
        const char* expo = "Ee";
        if (s_[i] == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
            expo = "Pp";
            i += 2;
        } else {
            ++i;
        }
        for (;;) {
            char c = at(i);
            if (more(i) && (c == expo[0] || c == expo[1])) {
                ++i;
                if (at(i) == '+' || at(i) == '-') ++i;
            } else if (more(i) && (is_xdigit(c) || c == '.')) {
                ++i;
            } else {
                break;
            }
        }
        if (more(i) && is_alpha(s_[i])) ++i;  // a numeral touching a letter is malformed, as in luac
        p_ = i;
        auto text = s_.substr(start, i - start);
        if (!valid_numeral(text))
            error(start, line, column, fmt::format("malformed number near '{}'", error_excerpt(text)));
        push(start, TokenKind::Number, Sym::None, p_, line, column);
    }

    void quoted(std::uint32_t line, std::uint32_t column) {
        std::size_t start = p_;
        char quote = s_[p_];
        std::size_t i = p_ + 1;
        auto escape_error = [&](std::size_t at_pos, std::string_view what) {
            std::uint32_t col = column_at(at_pos);
            error(at_pos, line_, col, std::string(what));
        };
        for (;;) {
            if (!more(i) || is_newline(s_[i])) {
                error(start, line, column, "unfinished string");
                break;
            }
            char c = s_[i];
            if (c == quote) {
                ++i;
                break;
            }
            if (c != '\\') {
                ++i;
                continue;
            }
            std::size_t esc = i;
            ++i;
            if (!more(i)) continue;  // reported as unfinished on the next turn
            char e = s_[i];
            switch (e) {
                case 'a':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                case 'v':
                case '\\':
                case '"':
                case '\'':
                    ++i;
                    break;
                case '\n':
                case '\r':
                    i = line_break(i);
                    break;
                case 'x': {
                    ++i;
                    for (int k = 0; k < 2; ++k, ++i) {
                        if (!more(i) || !is_xdigit(s_[i])) {
                            escape_error(esc, "hexadecimal digit expected");
                            break;
                        }
                    }
                    break;
                }
                case 'z':
                    ++i;
                    while (more(i) && (is_blank(s_[i]) || is_newline(s_[i]))) {
                        if (is_newline(s_[i]))
                            i = line_break(i);
                        else
                            ++i;
                    }
                    break;
                case 'u': {
                    ++i;
                    if (at(i) != '{') {
                        escape_error(esc, "missing '{' in \\u{xxxx}");
                        break;
                    }
                    ++i;
                    if (!more(i) || !is_xdigit(s_[i])) {
                        escape_error(esc, "hexadecimal digit expected");
                        break;
                    }
                    std::uint64_t v = 0;
                    bool too_large = false;
                    while (more(i) && is_xdigit(s_[i])) {
                        v = v * 16 + static_cast<std::uint64_t>(hex_value(s_[i]));
                        if (v > 0x7FFFFFFFu) too_large = true, v = 0x80000000u;
                        ++i;
                    }
                    if (too_large) {
                        escape_error(esc, "UTF-8 value too large");
                        break;
                    }
                    if (at(i) != '}') {
                        escape_error(esc, "missing '}' in \\u{xxxx}");
                        break;
                    }
                    ++i;
                    break;
                }
                default: {
                    if (!is_digit(e)) {
                        escape_error(esc,
                                     fmt::format("invalid escape sequence '\\{}'", error_excerpt(s_.substr(i, 1))));
                        break;
                    }
                    int v = 0;
                    for (int k = 0; k < 3 && more(i) && is_digit(s_[i]); ++k, ++i) v = v * 10 + (s_[i] - '0');
                    if (v > 255) escape_error(esc, "decimal escape too large");
                    break;
                }
            }
        }
        p_ = i;
        push(start, TokenKind::QuotedString, Sym::None, p_, line, column);
    }

    static bool has_line_break(std::string_view s, const Item& it) {
        return it.end > it.start && is_newline(s[it.end - 1]);
    }

    // Trailing trivia: what follows a token on its own line, up to and including the line break
    // (a comment that starts there stays with it); the rest is the next token's leading trivia.
    void attribute(TokenStream& out) {
        std::size_t significant = 0;
        for (auto& it : items_)
            significant +=
                !(it.kind == TokenKind::WhiteSpace || is_comment(it.kind) || it.kind == TokenKind::FirstLine);
        out.tokens.reserve(significant);
        out.trivia.reserve(items_.size() - significant);
        std::size_t i = 0;
        while (i < items_.size()) {
            Token t;
            t.lead_begin = static_cast<std::uint32_t>(out.trivia.size());
            while (items_[i].kind == TokenKind::WhiteSpace || is_comment(items_[i].kind) ||
                   items_[i].kind == TokenKind::FirstLine) {
                out.trivia.push_back({items_[i].start, items_[i].end, items_[i].kind});
                ++i;
            }
            const Item& it = items_[i++];
            t.start = it.start;
            t.end = it.end;
            t.line = it.line;
            t.column = it.column;
            t.kind = it.kind;
            t.sym = it.sym;
            t.trail_begin = static_cast<std::uint32_t>(out.trivia.size());
            out.tokens.push_back(t);
            if (it.kind == TokenKind::EndOfText) break;
            while (i < items_.size() && (items_[i].kind == TokenKind::WhiteSpace || is_comment(items_[i].kind))) {
                const Item& tr = items_[i++];
                out.trivia.push_back({tr.start, tr.end, tr.kind});
                if (tr.kind == TokenKind::WhiteSpace && has_line_break(s_, tr)) break;
            }
        }
    }
};

}  // namespace

std::string error_excerpt(std::string_view s) {
    auto head = core::utf8_first_bytes(s, 40);
    std::string out;
    for (char c : head) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            out += fmt::format("\\{}", static_cast<int>(b));
        else
            out += c;
    }
    if (head.size() < s.size()) out += "...";
    return out;
}

std::string Diagnostic::text() const {
    return (stage == Stage::Tokenizing ? "error occurred while tokenizing: " : "error occurred while creating ast: ") +
           message;
}

bool is_keyword(Sym s) { return s >= Sym::And && s <= Sym::While; }

bool is_comment(TokenKind k) { return k == TokenKind::LineComment || k == TokenKind::LongComment; }

std::string_view sym_text(Sym s) {
    switch (s) {
        case Sym::None:
            return "";
        case Sym::Plus:
            return "+";
        case Sym::Minus:
            return "-";
        case Sym::Star:
            return "*";
        case Sym::Slash:
            return "/";
        case Sym::DoubleSlash:
            return "//";
        case Sym::Percent:
            return "%";
        case Sym::Caret:
            return "^";
        case Sym::Hash:
            return "#";
        case Sym::Amp:
            return "&";
        case Sym::Tilde:
            return "~";
        case Sym::Pipe:
            return "|";
        case Sym::Shl:
            return "<<";
        case Sym::Shr:
            return ">>";
        case Sym::Concat:
            return "..";
        case Sym::Dots:
            return "...";
        case Sym::Eq:
            return "==";
        case Sym::Ne:
            return "~=";
        case Sym::Le:
            return "<=";
        case Sym::Ge:
            return ">=";
        case Sym::Lt:
            return "<";
        case Sym::Gt:
            return ">";
        case Sym::Assign:
            return "=";
        case Sym::LParen:
            return "(";
        case Sym::RParen:
            return ")";
        case Sym::LBrace:
            return "{";
        case Sym::RBrace:
            return "}";
        case Sym::LBracket:
            return "[";
        case Sym::RBracket:
            return "]";
        case Sym::DoubleColon:
            return "::";
        case Sym::Semicolon:
            return ";";
        case Sym::Colon:
            return ":";
        case Sym::Comma:
            return ",";
        case Sym::Dot:
            return ".";
        default:
            break;
    }
    for (auto& [k, sym] : keywords)
        if (sym == s) return k;
    return "";
}

std::uint32_t TokenStream::full_start(TokenIndex i) const {
    const Token& t = tokens[i];
    return t.lead_begin < t.trail_begin ? trivia[t.lead_begin].start : t.start;
}

std::uint32_t TokenStream::full_end(TokenIndex i) const {
    std::uint32_t e = trail_end(i);
    return e > tokens[i].trail_begin ? trivia[e - 1].end : tokens[i].end;
}

std::string TokenStream::rebuild() const {
    std::string out;
    out.reserve(text.size());
    for (TokenIndex i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        for (std::uint32_t k = t.lead_begin; k < t.trail_begin; ++k) out += trivia_text(k);
        out += token_text(i);
        for (std::uint32_t k = t.trail_begin; k < trail_end(i); ++k) out += trivia_text(k);
    }
    return out;
}

TokenStream tokenize(std::string_view text) {
    TokenStream out;
    out.text.assign(text);
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        Diagnostic d;
        d.stage = Diagnostic::Stage::Tokenizing;
        d.message = "text too large at 1:1";
        out.errors.push_back(std::move(d));
        out.text.clear();
    }
    Lexer(out.text).run(out);
    return out;
}

}  // namespace nv::lua_syntax
