// Accept/reject as luac5.4 -p decides (each verdict taken from luac5.4 5.4.4), including what
// luac checks while compiling; nesting stops where luac's does.
#include <gtest/gtest.h>

#include <string>

#include "lua_syntax/tree.h"

using namespace nv::lua_syntax;

namespace {

struct Verdict {
    const char* text;
    bool accepted;
};

std::string nested(std::string_view open, std::string_view middle, std::string_view close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += middle;
    for (int i = 0; i < n; ++i) s += close;
    return s;
}

}  // namespace

TEST(LuaAcceptReject, AgreesWithLuac) {
    const Verdict cases[] = {
        {R"~(break)~", false},
        {R"~(while true do break end)~", true},
        {R"~(do break end)~", false},
        {R"~(for i=1,2 do do break end end)~", true},
        {R"~(repeat break until true)~", true},
        {R"~(function f() break end)~", false},
        {R"~(while 1 do local function g() break end end)~", false},
        {R"~(goto a ::a::)~", true},
        {R"~(goto a)~", false},
        {R"~(do goto a end ::a::)~", true},
        {R"~(do ::a:: end goto a)~", false},
        {R"~(::a:: ::a::)~", false},
        {R"~(::a:: do ::a:: end)~", false},
        {R"~(do ::a:: end ::a::)~", true},
        {R"~(::a:: function f() ::a:: end)~", true},
        {R"~(goto f; local x; ::f:: print(x))~", false},
        {R"~(goto f; local x; ::f::)~", true},
        {R"~(do goto f; local x; ::f:: end)~", true},
        {R"~(do goto f; local x; ::f:: ; ; end)~", true},
        {R"~(do goto f; local x; ::f:: ::g:: end)~", true},
        {R"~(repeat goto f; local x; ::f:: until x)~", false},
        {R"~(repeat goto f; local x ::f:: until true)~", false},
        {R"~(while x do goto continue; local y = 1; ::continue:: end)~", true},
        {R"~(goto b; local x <const> = 1; ::b::)~", true},
        {R"~(local x <const> = 1; x = 2)~", false},
        {R"~(local x <const> = 1; function f() x = 2 end)~", false},
        {R"~(local x <close> = nil; x = 2)~", false},
        {R"~(local x <foo> = 1)~", false},
        {R"~(local x <const>, y <close> = 1, 2)~", true},
        {R"~(local x <close>, y <close> = 1, 2)~", false},
        {R"~(local x <const> = 1; local function f() return function() x = 3 end end)~", false},
        {R"~(local x <const> = 1; function x() end)~", false},
        {R"~(local x <const> = 1; function x.y() end)~", true},
        {R"~(local x <const> = 1; do local x = 2; x = 3 end)~", true},
        {R"~(local x <const> = 1; local x = 2; x = 3)~", true},
        {R"~(local x <const> = x; x = 1)~", false},
        {R"~(function f() return ... end)~", false},
        {R"~(function f(...) return ... end)~", true},
        {R"~(function f(...) return function() return ... end end)~", false},
        {R"~(local t = {...})~", true},
        {R"~(function f(a, ...) local g = function(...) return ... end end)~", true},
        {R"~(x = "\q")~", false},
        {R"~(x = "\x4")~", false},
        {R"~(x = "\x41")~", true},
        {R"~(x = "\u{7FFFFFFF}")~", true},
        {R"~(x = "\u{80000000}")~", false},
        {R"~(x = "\u{}")~", false},
        {R"~(x = "\u41")~", false},
        {R"~(x = "\256")~", false},
        {R"~(x = "\255")~", true},
        {R"~(x = "\0012")~", true},
        {R"~(x = "\z   
   abc")~",
         true},
        {R"~(x = "abc)~", false},
        {R"~(x = 'abc\
def')~",
         true},
        {R"~(x = 3..2)~", false},
        {R"~(x = 3 .. 2)~", true},
        {R"~(x = 0x)~", false},
        {R"~(x = 0x1p4)~", true},
        {R"~(x = 0x.1)~", true},
        {R"~(x = 0x1.)~", true},
        {R"~(x = 1e)~", false},
        {R"~(x = 1e+)~", false},
        {R"~(x = 1e+5)~", true},
        {R"~(x = .5)~", true},
        {R"~(x = 5.)~", true},
        {R"~(x = 08)~", true},
        {R"~(x = 1f)~", false},
        {R"~(x = 0xffffffffffffffffffff)~", true},
        {R"~(x = 99999999999999999999999)~", true},
        {R"~(x = 0x1P-2)~", true},
        {R"~(x = 1..)~", false},
        {R"~(x = 0xep1)~", true},
        {R"~(x = 0x1e+1)~", true},
        {R"~(x = [==[ abc ]=] ]==])~", true},
        {R"~(x = [=[ abc)~", false},
        {R"~(x = [= abc ]=])~", false},
        {R"~(--[==[ unfinished)~", false},
        {R"~(--[= not long)~", true},
        {R"~(x = 1 -- [[ ok)~", true},
        {R"~(local function f() end f = 1)~", true},
        {R"~(local a <const> = 1 a.b = 2)~", true},
        {R"~((f)())~", true},
        {R"~((f) = 1)~", false},
        {R"~((f).x = 1)~", true},
        {R"~(f() = 1)~", false},
        {R"~(f)~", false},
        {R"~(f.x)~", false},
        {R"~(a, b.c, d[1] = 1, 2)~", true},
        {R"~(a, f() = 1, 2)~", false},
        {R"~(a:b())~", true},
        {R"~(a:b)~", false},
        {R"~(a:b"x")~", true},
        {R"~(a:b{})~", true},
        {R"~(f{} "x" [[y]])~", true},
        {R"~(return)~", true},
        {R"~(return;)~", true},
        {R"~(return 1; x = 1)~", false},
        {R"~(if x then return end)~", true},
        {R"~(do return end x = 1)~", true},
        {R"~(for i = 1 do end)~", false},
        {R"~(for i, j = 1, 2 do end)~", false},
        {R"~(for i in x do end)~", true},
        {R"~(for a.b = 1, 2 do end)~", false},
        {R"~(local function a.b() end)~", false},
        {R"~(function a:b:c() end)~", false},
        {R"~(function a.b:c() end)~", true},
        {R"~(x = function(a, ..., b) end)~", false},
        {R"~(x = function(..., ...) end)~", false},
        {R"~(x = function(a,) end)~", false},
        {R"~(x = {1, 2, 3,})~", true},
        {R"~(x = {1; 2; 3;})~", true},
        {R"~(x = {,})~", false},
        {R"~(x = {[1] = 2, a = 3, b})~", true},
        {R"~(x = {a.b = 1})~", false},
        {R"~(x = a == b == c)~", true},
        {R"~(x = not not not a)~", true},
        {R"~(x = - - - a)~", true},
        {R"~(x = 2 ^ - 3)~", true},
        {R"~(x = a .. b .. c)~", true},
        {R"~(x = a < b < c)~", true},
        {R"~(x = #)~", false},
        {R"~(x = ~a ~ b)~", true},
        {R"~(x = a // b)~", true},
        {R"~(x = a !)~", false},
        {R"~(x = @)~", false},
        {R"~(#!/usr/bin/lua)~", true},
        {R"~(#!/usr/bin/lua
x = 1)~",
         true},
        {R"~(# x = 1)~", true},
        {R"~(x = 1 # 2)~", false},
        {R"~(::goto::)~", false},
        {R"~(goto = 1)~", false},
        {R"~(local goto)~", false},
        {R"~(x = { goto = 1 })~", false},
        {R"~(x = a.goto)~", false},
        {R"~(;;;)~", true},
        {R"~(local x; ::l:: goto l)~", true},
        {R"~(local x = 1 ::l:: local y ::m:: goto l)~", true},
        {R"~(::l:: local y goto l)~", true},
        {R"~(do goto l end local x ::l::)~", true},
        {R"~(do goto l end local x ::l:: x = 1)~", false},
        {R"~(if x then goto l end local y ::l:: ;)~", true},
        {R"~(while true do goto l local y ::l:: end)~", true},
        {R"~(function f() goto l end ::l::)~", false},
        {R"~(x = [[
]])~",
         true},
        {R"~(x = "\
")~",
         true},
        {R"~(x = "a\r")~", true},
        {R"~(x = '\'')~", true},
        {R"~(x = "\"")~", true},
        {R"~(x = "\9")~", true},
        {R"~(x = "\a\b\f\n\r\t\v\\")~", true},
    };
    for (auto& c : cases) {
        Chunk chunk = parse(c.text);
        EXPECT_EQ(chunk.ok(), c.accepted) << c.text << "\n" << (chunk.errors.empty() ? "" : chunk.errors[0].text());
        EXPECT_EQ(chunk.tokens.rebuild(), c.text);
    }
}

// luac stops at its 199th level (a level per statement and sub-expression); so do we, with an
// error rather than a stack overflow, whatever the construct.
TEST(LuaAcceptReject, NestingLimitMatchesLuac) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"x = " + nested("(", "1", ")", 196), true},
        {"x = " + nested("(", "1", ")", 197), false},
        {nested("do ", "", " end", 198), true},
        {nested("do ", "", " end", 199), false},
        {"x = " + nested("{", "", "}", 197), true},
        {"x = " + nested("{", "", "}", 198), false},
        {"x = " + nested("function() return ", "1", " end", 98), true},
        {"x = " + nested("function() return ", "1", " end", 99), false},
        {"x = " + nested("- ", "1", "", 196), true},
        {"x = " + nested("- ", "1", "", 197), false},
        {"x = a" + nested(" .. a", "", "", 196), true},
        {"x = a" + nested(" .. a", "", "", 197), false},
        {nested("a, ", "a = 1", "", 196), true},
        {nested("a, ", "a = 1", "", 197), false},
        // Left-associative chains build no depth.
        {"x = a" + nested(" + a", "", "", 100000), true},
        {"x = " + nested("(", "1", ")", 100000), false},
        {nested("do ", "", " end", 100000), false},
    };
    for (auto& c : cases) {
        Chunk chunk = parse(c.text);
        EXPECT_EQ(chunk.ok(), c.accepted) << c.text.substr(0, 60) << " (" << c.text.size() << " bytes)";
    }
}
