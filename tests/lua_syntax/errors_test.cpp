// Error texts and recovery: a broken script still gives a tree with what could be read.
#include <gtest/gtest.h>

#include "lua_syntax/tree.h"

using namespace nv::lua_syntax;

namespace {

// The kinds of the top-level statements, e.g. "Local Error Call".
std::string shape(const Chunk& c) {
    static const char* names[] = {"Empty",  "Local", "Assign", "Call",  "Do",       "While",
                                  "Repeat", "If",    "For",    "ForIn", "Function", "LocalFunction",
                                  "Return", "Break", "Goto",   "Label", "Error"};
    std::string out;
    for (StatId s : c.tree.statements(c.tree.root)) {
        if (!out.empty()) out += " ";
        out += names[c.tree.stats[s].node.index()];
    }
    return out;
}

}  // namespace

TEST(LuaErrors, TextsCarryTheStageAndThePlace) {
    struct Case {
        const char* text;
        const char* first_error;
    };
    const Case cases[] = {
        {"x = = 1", "error occurred while creating ast: unexpected symbol near '=' at 1:5"},
        {"if x then\n  y()\n",
         "error occurred while creating ast: 'end' expected (to close 'if' at line 1) near <eof> at 3:1"},
        {"f(1, 2", "error occurred while creating ast: ')' expected near <eof> at 1:7"},
        {"x", "error occurred while creating ast: syntax error near <eof> at 1:2"},
        {"for i do end", "error occurred while creating ast: '=' or 'in' expected near 'do' at 1:7"},
        {"local x <const> = 1\nx = 2",
         "error occurred while creating ast: attempt to assign to const variable 'x' at 2:1"},
        {"while true do end break", "error occurred while creating ast: break outside a loop at line 1 at 1:19"},
        {"goto done", "error occurred while creating ast: no visible label 'done' for goto at line 1 at 1:1"},
        {"goto l\nlocal v\n::l:: print(v)",
         "error occurred while creating ast: <goto l> at line 1 jumps into the scope of local 'v' at 1:1"},
        {"::a::\n::a::", "error occurred while creating ast: label 'a' already defined on line 1 at 2:3"},
        {"local a <b> = 1", "error occurred while creating ast: unknown attribute 'b' at 1:10"},
        {"function f() return ... end",
         "error occurred while creating ast: cannot use '...' outside a vararg function at 1:21"},
        {"x = 'é", "error occurred while tokenizing: unfinished string at 1:5"},
    };
    for (auto& c : cases) {
        Chunk chunk = parse(c.text);
        ASSERT_FALSE(chunk.errors.empty()) << c.text;
        EXPECT_EQ(chunk.error_texts()[0], c.first_error);
    }
}

TEST(LuaErrors, RecoveryKeepsWhatCanBeRead) {
    struct Case {
        const char* text;
        const char* shape;
        std::size_t errors;
    };
    const Case cases[] = {
        // The broken statement's tokens become one error statement; parsing goes on after it.
        {"a = 1\nb = = 2\nc = 3", "Assign Error Assign", 1},
        {"a()\n)))\nb()", "Call Error Call", 1},
        {"local x = \nprint(x)", "Local", 0},  // a value on the next line is still the value
        // An error inside a body stays inside it; the enclosing statement is kept.
        {"function f()\n  a = \nend\nb()", "Function Call", 1},
        {"if x then\n  y = + 1\nelse\n  z()\nend", "If", 1},
        // A missing "end" keeps the statement as far as it goes.
        {"a()\nwhile x do\n  b()\n", "Call While", 1},
        // Stray closing keywords at the top level are skipped.
        {"end\nx()\nuntil\ny()", "Error Call Error Call", 2},
        // Only a return may end a block: what follows it is an error, then read on.
        {"return 1\nx()", "Return Call", 1},
        // Lexical errors leave the tree whole.
        {"s = 'abc\nt = 2", "Assign Assign", 1},
    };
    for (auto& c : cases) {
        Chunk chunk = parse(c.text);
        EXPECT_EQ(shape(chunk), c.shape) << c.text;
        EXPECT_EQ(chunk.errors.size(), c.errors) << c.text << "\n"
                                                 << (chunk.errors.empty() ? "" : chunk.errors[0].text());
    }
    // The body of a function whose end is missing is there.
    Chunk open = parse("function f()\n  a()\n  b()\n");
    auto& fn = std::get<FunctionStat>(open.tree.stats[open.tree.statements(open.tree.root)[0]].node);
    EXPECT_EQ(open.tree.statements(open.tree.functions[fn.body].body).size(), 2u);
    EXPECT_EQ(open.tree.functions[fn.body].end_kw, no_token);
}

TEST(LuaErrors, GarbageAlwaysEndsWithBoundedErrors) {
    std::string garbage;
    for (int i = 0; i < 20000; ++i) garbage += ") = ] end until , ( .. [";
    Chunk c = parse(garbage);
    EXPECT_FALSE(c.ok());
    EXPECT_LE(c.errors.size(), 400u);
    EXPECT_EQ(c.tokens.rebuild(), garbage);
}
