// The comment list and the top-level function definitions the duplicate-handler check counts.
#include "lua_syntax/readers.h"

#include <gtest/gtest.h>

using namespace nv::lua_syntax;

TEST(LuaReaders, CommentTextsAreCollapsedToOneLine) {
    using List = std::vector<std::string>;
    EXPECT_EQ(comment_texts("x = 1 --   several    blanks  here  \ny()"), List{"-- several blanks here"});
    EXPECT_EQ(comment_texts("--[==[ first\n\n   second\t]==]\n-- b"), (List{"--[==[ first second ]==]", "-- b"}));
    EXPECT_EQ(comment_texts("#!/usr/bin/lua\nx = '-- not a comment' --[[c]]"), List{"--[[c]]"});
    // Lexical errors do not hide the comments read before and after them.
    EXPECT_EQ(comment_texts("-- a\nx = 'open\n-- b"), (List{"-- a", "-- b"}));
    EXPECT_EQ(comment_texts(""), List{});
}

TEST(LuaReaders, GlobalFunctionDefinitionsAtTheTopLevel) {
    Chunk c = parse(
        "function onBeat(deck, beat) end\n"         // 1: counted
        "local function onBeat() end\n"             // 2: local
        "function M.onBeat() end\n"                 // 3: dotted
        "function M:onBeat() end\n"                 // 4: method
        "onBeat = function() end\n"                 // 5: assignment of a function
        "onMeta, onLive = 1, function() end\n"      // 6: only onLive gets a function
        "local onLive = function() end\n"           // 7: local assignment
        "if x then function onBeat() end end\n"     // 8: nested
        "function f() function onBeat() end end\n"  // 9: inside a function
        "t.onBeat = function() end\n"               // 10: dotted target
        "\n  function\n  onDeckSelected() end\n");  // the line of "function"
    ASSERT_TRUE(c.ok());
    const std::vector<FunctionDefinition> expected{
        {"onBeat", 1}, {"onBeat", 5}, {"onLive", 6}, {"f", 9}, {"onDeckSelected", 12}};
    EXPECT_EQ(global_function_definitions(c), expected);
}
