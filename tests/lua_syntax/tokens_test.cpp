// Tokens and their trivia: kinds, positions, the attribution of white space and comments, and
// lexical errors that leave the rest of the text readable.
#include "lua_syntax/tokens.h"

#include <gtest/gtest.h>

using namespace nv::lua_syntax;

namespace {

// Each token as leading trivia, «token», trailing trivia; tokens joined by "|".
std::string attribution(const TokenStream& ts) {
    std::string out;
    for (TokenIndex i = 0; i < ts.tokens.size(); ++i) {
        if (i) out += "|";
        for (auto& t : ts.leading(i)) out += ts.text.substr(t.start, t.end - t.start);
        out += "«" + std::string(ts.token_text(i)) + "»";
        for (auto& t : ts.trailing(i)) out += ts.text.substr(t.start, t.end - t.start);
    }
    return out;
}

}  // namespace

TEST(LuaTokens, TriviaAttribution) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // A comment after a token on its line is its trailing trivia, line break included; the
        // lines above a token are its leading trivia.
        {"x = 1 -- one\n-- two\ny", "«x» |«=» |«1» -- one\n|-- two\n«y»|«»"},
        // Blank lines and indentation before a token lead it.
        {"a()\n\n  -- doc\n  b()", "«a»|«(»|«)»\n|\n  -- doc\n  «b»|«(»|«)»|«»"},
        // A long comment that starts on the token's line stays with it across lines.
        {"x --[[ a\nb ]] -- c\ny", "«x» --[[ a\nb ]] -- c\n|«y»|«»"},
        {"x = 1 --[[ a\nb ]] y = 2", "«x» |«=» |«1» --[[ a\nb ]] |«y» |«=» |«2»|«»"},
        // Comments at a block's end lead its closing keyword; those at the end of the text lead
        // the end-of-text token.
        {"do\n  f()\n  -- last\nend", "«do»\n|  «f»|«(»|«)»\n|  -- last\n«end»|«»"},
        {"f()\n-- tail\n\n", "«f»|«(»|«)»\n|-- tail\n\n«»"},
        {"", "«»"},
        {"  \n-- only a comment", "  \n-- only a comment«»"},
        // A "#" first line (after an optional byte order mark) is trivia of the first token.
        {"#!/usr/bin/lua\nprint(1)", "#!/usr/bin/lua\n«print»|«(»|«1»|«)»|«»"},
        {"\xEF\xBB\xBF# x\ry\nz", "\xEF\xBB\xBF# x\ry\n«z»|«»"},
        // CR LF, LF CR and lone CR each end one line.
        {"a\r\nb\n\rc\rd", "«a»\r\n|«b»\n\r|«c»\r|«d»|«»"},
        // Long brackets with levels: a shorter closing bracket is content.
        {"s = [==[ a ]] ]=] ]==] --[=[ c ]] ]=]", "«s» |«=» |«[==[ a ]] ]=] ]==]» --[=[ c ]] ]=]|«»"},
        {"--[==x\ny", "--[==x\n«y»|«»"},
    };
    for (auto& c : cases) {
        TokenStream ts = tokenize(c.text);
        EXPECT_EQ(attribution(ts), c.expected) << c.text;
        EXPECT_EQ(ts.rebuild(), c.text);
        EXPECT_TRUE(ts.errors.empty()) << c.text;
    }
}

TEST(LuaTokens, KindsLinesAndColumns) {
    TokenStream ts = tokenize("local s = 'ü' .. \"\xff\" -- c\n\tif x then return 0x1p4 end goto l");
    struct Expect {
        const char* text;
        TokenKind kind;
        std::uint32_t line, column;
    };
    const Expect expected[] = {
        {"local", TokenKind::Keyword, 1, 0}, {"s", TokenKind::Name, 1, 6},
        {"=", TokenKind::Symbol, 1, 8},      {"'ü'", TokenKind::QuotedString, 1, 10},
        {"..", TokenKind::Symbol, 1, 14},    {"\"\xff\"", TokenKind::QuotedString, 1, 17},
        {"if", TokenKind::Keyword, 2, 1},    {"x", TokenKind::Name, 2, 4},
        {"then", TokenKind::Keyword, 2, 6},  {"return", TokenKind::Keyword, 2, 11},
        {"0x1p4", TokenKind::Number, 2, 18}, {"end", TokenKind::Keyword, 2, 24},
        {"goto", TokenKind::Keyword, 2, 28}, {"l", TokenKind::Name, 2, 33},
        {"", TokenKind::EndOfText, 2, 34},
    };
    ASSERT_EQ(ts.tokens.size(), std::size(expected));
    for (std::size_t i = 0; i < ts.tokens.size(); ++i) {
        auto& t = ts.tokens[i];
        EXPECT_EQ(ts.token_text(static_cast<TokenIndex>(i)), expected[i].text);
        EXPECT_EQ(t.kind, expected[i].kind) << expected[i].text;
        EXPECT_EQ(t.line, expected[i].line) << expected[i].text;
        EXPECT_EQ(t.column, expected[i].column) << expected[i].text;
    }
    EXPECT_EQ(ts.tokens[0].sym, Sym::Local);
    EXPECT_EQ(ts.tokens[4].sym, Sym::Concat);
    EXPECT_EQ(ts.trivia[ts.tokens[5].trail_begin + 1].kind, TokenKind::LineComment);
    // Lines as Lua counts them inside a long string and a string with an escaped line break.
    TokenStream multi = tokenize("a = [[\r\n\n]] b = 'x\\\r\ny' c");
    EXPECT_EQ(multi.tokens[3].line, 3u);
    EXPECT_EQ(multi.tokens[6].line, 4u);
}

TEST(LuaTokens, LexicalErrorsAreReportedAndReadPast) {
    struct Case {
        const char* text;
        const char* error;
        const char* next_token;  // a token read after the error
    };
    const Case cases[] = {
        {"x = 'abc\ny = 1", "error occurred while tokenizing: unfinished string at 1:5", "y"},
        {"x = [==[ abc", "error occurred while tokenizing: unfinished long string at 1:5", ""},
        {"--[[ abc\nx", "error occurred while tokenizing: unfinished long comment at 1:1", ""},
        {"x = 3..2 y", "error occurred while tokenizing: malformed number near '3..2' at 1:5", "y"},
        {"x = 0x y", "error occurred while tokenizing: malformed number near '0x' at 1:5", "y"},
        {"x = 'a\\qb' y", "error occurred while tokenizing: invalid escape sequence '\\q' at 1:7", "y"},
        {"x = '\\300' y", "error occurred while tokenizing: decimal escape too large at 1:6", "y"},
        {"x = '\\xZZ' y", "error occurred while tokenizing: hexadecimal digit expected at 1:6", "y"},
        {"x = '\\u{110000000}' y", "error occurred while tokenizing: UTF-8 value too large at 1:6", "y"},
        {"x = '\\u41' y", "error occurred while tokenizing: missing '{' in \\u{xxxx} at 1:6", "y"},
        {"x = [= y", "error occurred while tokenizing: invalid long string delimiter at 1:5", "y"},
        {"x = @ y", "error occurred while tokenizing: unexpected character '@' at 1:5", "y"},
        {"é = 1", "error occurred while tokenizing: unexpected character 'é' at 1:1", "="},
    };
    for (auto& c : cases) {
        TokenStream ts = tokenize(c.text);
        ASSERT_FALSE(ts.errors.empty()) << c.text;
        EXPECT_EQ(ts.errors[0].text(), c.error);
        EXPECT_EQ(ts.rebuild(), c.text);
        bool found = false;
        for (TokenIndex i = 0; i < ts.tokens.size(); ++i) found |= ts.token_text(i) == c.next_token;
        EXPECT_TRUE(found) << c.text;
    }
    // A binary blob gives a bounded error list and still rebuilds.
    std::string blob(100000, '\x01');
    TokenStream ts = tokenize(blob);
    EXPECT_LE(ts.errors.size(), 200u);
    EXPECT_EQ(ts.rebuild(), blob);
}
