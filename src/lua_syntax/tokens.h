#pragma once
// Lua 5.4 tokens with their trivia (white space and comments), so that a script can be read,
// coloured and rebuilt byte for byte. Hand-written: no packaged Lua parser keeps trivia.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv::lua_syntax {

using TokenIndex = std::uint32_t;
inline constexpr TokenIndex no_token = std::numeric_limits<TokenIndex>::max();

enum class TokenKind : std::uint8_t {
    LineComment,  // "--" to the end of its line (the line break is not part of it)
    LongComment,  // "--" followed by a long bracket
    Number,
    QuotedString,  // '...' or "..."
    LongString,    // [[...]], [==[...]==]
    Name,
    Keyword,     // the 22 reserved words, "goto" included
    Symbol,      // operators and punctuation; an unknown character is a Symbol with Sym::None
    WhiteSpace,  // a run of blanks ending at (and including) at most one line break
    FirstLine,   // a first line starting with "#" (and a UTF-8 byte order mark before it)
    EndOfText,
};

// Keywords and symbols, so the parser never compares text.
enum class Sym : std::uint8_t {
    None,
    // keywords
    And,
    Break,
    Do,
    Else,
    Elseif,
    End,
    False,
    For,
    Function,
    Goto,
    If,
    In,
    Local,
    Nil,
    Not,
    Or,
    Repeat,
    Return,
    Then,
    True,
    Until,
    While,
    // operators and punctuation
    Plus,
    Minus,
    Star,
    Slash,
    DoubleSlash,
    Percent,
    Caret,
    Hash,
    Amp,
    Tilde,
    Pipe,
    Shl,
    Shr,
    Concat,
    Dots,
    Eq,
    Ne,
    Le,
    Ge,
    Lt,
    Gt,
    Assign,
    LParen,
    RParen,
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    DoubleColon,
    Semicolon,
    Colon,
    Comma,
    Dot,
};

// One trivia item: white space, a comment or the "#" first line.
struct Trivia {
    std::uint32_t start = 0, end = 0;  // byte range
    TokenKind kind = TokenKind::WhiteSpace;
};

struct Token {
    std::uint32_t start = 0, end = 0;  // byte range of the token itself
    std::uint32_t line = 1;            // from 1, line breaks counted as Lua counts them
    std::uint32_t column = 0;          // code points from 0; a byte of invalid UTF-8 counts as one
    // Trivia indices: leading = [lead_begin, trail_begin), trailing = [trail_begin, next lead_begin).
    std::uint32_t lead_begin = 0, trail_begin = 0;
    TokenKind kind = TokenKind::EndOfText;
    Sym sym = Sym::None;
};

struct Diagnostic {
    enum class Stage : std::uint8_t { Tokenizing, Parsing };
    Stage stage = Stage::Parsing;
    std::string message;  // our description, ending in "at line:column"
    std::uint32_t offset = 0, line = 1, column = 0;
    // "error occurred while tokenizing: ..." or "error occurred while creating ast: ..."
    std::string text() const;
};

// The tokens of one text. Every byte belongs to exactly one token or one trivia item.
struct TokenStream {
    std::string text;
    std::vector<Token> tokens;  // the last one is EndOfText, which holds the final trivia as leading trivia
    std::vector<Trivia> trivia;
    std::vector<Diagnostic> errors;  // lexical errors; the tokens are still all there

    std::string_view token_text(TokenIndex i) const {
        return std::string_view(text).substr(tokens[i].start, tokens[i].end - tokens[i].start);
    }
    std::string_view trivia_text(std::uint32_t i) const {
        return std::string_view(text).substr(trivia[i].start, trivia[i].end - trivia[i].start);
    }
    std::uint32_t trail_end(TokenIndex i) const {
        return i + 1 < tokens.size() ? tokens[i + 1].lead_begin : static_cast<std::uint32_t>(trivia.size());
    }
    std::span<const Trivia> leading(TokenIndex i) const {
        return {trivia.data() + tokens[i].lead_begin, tokens[i].trail_begin - tokens[i].lead_begin};
    }
    std::span<const Trivia> trailing(TokenIndex i) const {
        return {trivia.data() + tokens[i].trail_begin, trail_end(i) - tokens[i].trail_begin};
    }
    // Byte range from the start of the first leading trivia to the end of the last trailing trivia.
    std::uint32_t full_start(TokenIndex i) const;
    std::uint32_t full_end(TokenIndex i) const;
    // The text back from tokens and trivia (equal to `text`).
    std::string rebuild() const;
};

// Reads on past lexical errors: an unfinished string or comment runs to the end of its line or
// of the text, a bad escape or numeral stays one token, an unknown character is a Symbol.
TokenStream tokenize(std::string_view text);

// Source text quoted in an error: at most 40 bytes, control characters as \<code>.
std::string error_excerpt(std::string_view text);

bool is_keyword(Sym s);
std::string_view sym_text(Sym s);
bool is_comment(TokenKind k);

}  // namespace nv::lua_syntax
