// Lua to graph: statements, expressions, comments, the not-connected block, the row limits and
// broken scripts, each case checked for its nodes, rows, pins and wires and the graph's invariants.
#include "visual/lua_to_graph.h"

#include <gtest/gtest.h>

#include "visual/graph_builder.h"
#include "visual/graph_check.h"
#include "visual/source_text.h"

using namespace nv::visual;
using test::node_lines;
using test::wire_lines;

namespace {

const NodeCatalogue& catalogue() {
    static const NodeCatalogue c = build_node_catalogue(test::fixture_modules());
    return c;
}

ParsedScript convert(std::string_view text) {
    ParsedScript p = graph_from_lua_source(text, catalogue());
    auto problems = test::invariant_problems(p.graph);
    EXPECT_TRUE(problems.empty()) << text << "\n" << (problems.empty() ? "" : problems[0]);
    return p;
}

struct Case {
    std::string lua;
    std::vector<std::string> nodes;
    std::vector<std::string> wires;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ParsedScript p = convert(c.lua);
        EXPECT_TRUE(p.errors.empty()) << c.lua << "\n" << (p.errors.empty() ? "" : p.errors[0]);
        EXPECT_EQ(node_lines(p.graph), c.nodes) << c.lua;
        EXPECT_EQ(wire_lines(p.graph), c.wires) << c.lua;
    }
}

const std::string entry = "1 entry | Script runs (cue fired / load) |";
const std::string nc_open = "--[[ graph: not connected (nodes the Graph view keeps; this doesn't run)\n";

std::string numbers(int n, const char* sep = ", ") {
    std::string s;
    for (int i = 1; i <= n; ++i) s += (i > 1 ? sep : "") + std::to_string(i);
    return s;
}
std::string names(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += (i > 1 ? ", v" : "v") + std::to_string(i);
    return s;
}

}  // namespace

// Wires are listed in creation order: the flow wire into a compound statement follows its body's.
TEST(VisualLuaToGraph, Statements) {
    check({
        {"", {}, {}},
        {"x = 1", {entry, "2 set | set x | x=1"}, {"65>128"}},
        {"local a, b = 1", {entry, "2 local | local a, b | a=1; b="}, {"65>128"}},
        {"t.x = 'v'", {entry, "2 setfield | Set field | table=t; key=\"x\"; value='v'"}, {"65>128"}},
        {"if a then f() elseif b then g() elseif c then h() else k() end",
         {entry, "2 if | If | if=a; elseif=b; elseif=c; else=", "3 f | f() |", "4 g | g() |", "5 h | h() |",
          "6 k | k() |"},
         {"162>192", "163>256", "164>320", "165>384", "65>128"}},
        {"for i = 1, 10 do print(i) end\nprint(i)",
         {entry, "2 for | For | from=1; to=10; step=; i=each number; body=", "3 print | Print | value=i",
          "4 print | Print | value=i"},
         {"165=194", "166>192", "65>128", "129>256"}},
        {"for k, v in pairs(t) do print(k, v) end",
         {entry, "2 pairs | For each pair | list=t; order=any order; k=each key; v=each value; body=",
          "3 print | Print | value=k; value=v"},
         {"164=194", "165=195", "166>192", "65>128"}},
        {"for i, v in ipairs(list) do end",
         {entry, "2 ipairs | For each item | list=list; order=in order; i=position; v=each item; body="},
         {"65>128"}},
        {"for w in s:gmatch(\"%a+\") do end",
         {entry, "2 foreach | For each | in=s:gmatch(\"%a+\"); w=each value; body="},
         {"65>128"}},
        {"while n > 0 do n = n - 1 end",
         {entry, "2 binop:>: | >   greater than | a=n; b=0",
          "3 while | While | cond=; body=", "4 binop:-: | -   subtract | a=n; b=1", "5 set | set n | n="},
         {"160=194", "288=322", "227>320", "65>192"}},
        {"repeat x = x + 1 until x > 3",
         {entry, "2 binop:>: | >   greater than | a=x; b=3",
          "3 repeat | Repeat until | until=; body=", "4 binop:+: | +   add | a=x; b=1", "5 set | set x | x="},
         {"160=194", "288=322", "227>320", "65>192"}},
        {"do sendOSC('/go', 1) end",
         {entry, "2 do | Do | body=", "3 sendOSC | Send OSC | address='/go'; arg=1"},
         {"162>192", "65>128"}},
        {"function onBeat(deck, beat, bpm)\n  print(deck)\nend",
         {"1 onBeat | onBeat \u2014 every beat | deck=; beat=; bpm=", "2 print | Print | value=deck"},
         {"98=130", "65>128"}},
        {"local function helper(x)\n  return x * 2\nend",
         {"1 local helper | function local helper | x=", "2 binop:*: | *   multiply | a=x; b=2",
          "3 return | Return | value="},
         {"98=130", "160=194", "65>192"}},
        {"function M.a:b(...) end\nfunction f() end", {"1 M.a:b | function M.a:b | ...=", "2 f | function f |"}, {}},
        {"while true do break end",
         {entry, "2 while | While | cond=true; body=", "3 break | Break |"},
         {"163>192", "65>128"}},
        {"goto done\n::done::", {entry, "2 raw | Lua | =goto done", "3 raw | Lua | =::done::"}, {"65>128", "129>192"}},
    });
}

TEST(VisualLuaToGraph, ExpressionsAndInputWiring) {
    check({
        {"local x = 1\ny = x + 1",
         {entry, "2 local | local x | x=1", "3 binop:+: | +   add | a=x; b=1", "4 set | set y | y="},
         {"65>128", "162=194", "224=258", "129>256"}},
        {"y = (x + 1) * 2",
         {entry, "2 binop:+:p | +   add | a=x; b=1", "3 binop:*: | *   multiply | a=; b=2", "4 set | set y | y="},
         {"160=194", "224=258", "65>256"}},
        {"y = -5", {entry, "2 set | set y | y=-5"}, {"65>128"}},
        {"y = -x", {entry, "2 unop:-: | -   negate | x=x", "3 set | set y | y="}, {"160=194", "65>192"}},
        {"y = not x", {entry, "2 unop:not: | not | x=x", "3 set | set y | y="}, {"160=194", "65>192"}},
        {"y = t.name",
         {entry, "2 index:: | Get field | table=t; key=\"name\"", "3 set | set y | y="},
         {"160=194", "65>192"}},
        {"y = a.b.c",
         {entry, "2 index:: | Get field | table=a.b; key=\"c\"", "3 set | set y | y="},
         {"160=194", "65>192"}},
        {"y = t[i + 1]",
         {entry, "2 binop:+: | +   add | a=i; b=1", "3 index:: | Get field | table=t; key=", "4 set | set y | y="},
         {"160=195", "224=258", "65>256"}},
        {"y = {1, 2, x = 3, [k] = 4}",
         {entry, "2 table:: | Table | #1=1; #2=2; x=3; [k]=4", "3 set | set y | y="},
         {"160=194", "65>192"}},
        {"y = {}", {entry, "2 table:: | Table |", "3 set | set y | y="}, {"160=194", "65>192"}},
        {"y = {1, 2,}", {entry, "2 raw:: | Lua value | ={1, 2,}", "3 set | set y | y="}, {"160=194", "65>192"}},
        {"y = {1; 2}", {entry, "2 raw:: | Lua value | ={1; 2}", "3 set | set y | y="}, {"160=194", "65>192"}},
        {"y = {1,\n 2}", {entry, "2 raw:: | Lua value | ={1,\n 2}", "3 set | set y | y="}, {"160=194", "65>192"}},
        {"y = {" + numbers(30) + "}",
         {entry, "2 raw:: | Lua value | ={" + numbers(30) + "}", "3 set | set y | y="},
         {"160=194", "65>192"}},
        {"f(function() end)",
         {entry, "2 raw:: | Lua value | =function() end", "3 f | f() | arg="},
         {"160=194", "65>192"}},
        {"  x = [[a\n   b]]",
         {entry, "2 raw:: | Lua value | =[[a\n   b]]", "3 set | set x | x="},
         {"160=194", "65>192"}},
        {"  f(function()\n    return 1\n  end)",
         {entry, "2 raw:: | Lua value | =function()\n  return 1\nend", "3 f | f() | arg="},
         {"160=194", "65>192"}},
        {"y = math.max(a, b, c)",
         {entry, "2 call:: | math.max() | fn=math.max; x=a; x=b; x=c", "3 set | set y | y="},
         {"160=194", "65>192"}},
        {"y = (obj:get())", {entry, "2 call::p | obj:get() | fn=obj:get", "3 set | set y | y="}, {"160=194", "65>192"}},
        {"local s = 'a'\nprint(s, \"s\", s.len, s:upper())",
         {entry, "2 local | local s | s='a'", "3 index:: | Get field | table=s; key=\"len\"",
          "4 call:: | s:upper() | fn=s:upper", "5 print | Print | value=s; value=\"s\"; value=; value="},
         {"65>128", "162=194", "162=322", "224=324", "288=325", "129>320"}},
    });
}

TEST(VisualLuaToGraph, CallArgumentsAreNamedAndTypedFromTheirSignature) {
    ParsedScript p = convert("sendArtnet(0, 1, \"x\")\nsendArtnet(0, 1, v)\nfunction mine(a) end\nmine(1, 2)");
    ASSERT_EQ(p.graph.nodes.size(), 5u);
    const GraphNode& art = p.graph.nodes[1];
    EXPECT_EQ(art.label, "Send Art-Net");
    EXPECT_EQ(art.category, static_cast<std::uint8_t>(NodeClass::Call));
    EXPECT_EQ(art.args[1].name, "address");
    EXPECT_FALSE(art.args[1].quotable);  // Number, unquoted
    EXPECT_TRUE(art.args[2].quotable);   // Number, but quoted as written
    const GraphNode& mine = p.graph.nodes[4];
    EXPECT_EQ(mine.label, "mine()");
    EXPECT_EQ(mine.args[0].name, "a");
    EXPECT_EQ(mine.args[1].name, "arg");
}

TEST(VisualLuaToGraph, TextInputsAreWiredFromTheVariablesTheyRead) {
    NodeCatalogue none;
    GraphBuilder b(none);
    b.add_node(NodeClass::Variable, "local", "local count, t", {make_arg("count", "1"), make_arg("t", "{}")}, true,
               true);
    b.add_node(NodeClass::Call, "f", "f()", {make_arg("x", "")}, true, true);
    VariableScope scope{{"count", pin_id(1, 34)}, {"t", pin_id(1, 35)}};
    struct W {
        std::string text;
        std::vector<std::string> wires;
    };
    const W cases[] = {
        {"count .. \" items\"", {"98~130"}},
        {"\"x\" .. count", {"98~130"}},
        {"count", {"98=130"}},
        {" count ", {"98=130"}},
        {"\"count\"", {}},
        {"t.count", {"99~130"}},
        {"t:count()", {"99~130"}},
        {"count + count", {"98~130"}},
        {"unknown + 1", {}},
        {"-- count\nt", {"99~130"}},
        {"--[[ count\n count ]] t", {"99~130"}},
        {"[==[ count ]==] .. t", {"99~130"}},
        {"f(count, 1.5e3, 0x1p4)", {"98~130"}},
        {"and count", {"98~130"}},
        {"gr\u00f6\u00dfe .. count", {"98~130"}},
    };
    for (const W& c : cases) {
        b.wires.clear();
        b.connect_input(2, 0, ExprValue::of_text(c.text), scope);
        EXPECT_EQ(wire_lines({b.nodes, b.wires}), c.wires) << c.text;
    }
}

TEST(VisualLuaToGraph, Comments) {
    ParsedScript p = convert("-- above\n\nx = 1 -- after\n-- below one\n-- below two\n");
    ASSERT_EQ(p.graph.nodes.size(), 2u);
    EXPECT_EQ(p.graph.nodes[1].comment_before, "-- above\n");
    EXPECT_EQ(p.graph.nodes[1].comment_after, "-- after");
    EXPECT_EQ(p.graph.nodes[1].comment_end, "-- below one\n-- below two");

    p = convert("while true do\n  f() --[[ a ]] -- b\n  -- tail\n\n  -- more\nend -- done");
    ASSERT_EQ(p.graph.nodes.size(), 3u);
    EXPECT_EQ(p.graph.nodes[2].comment_after, "--[[ a ]] -- b");
    EXPECT_EQ(p.graph.nodes[2].comment_end, "-- tail\n\n-- more");
    EXPECT_EQ(p.graph.nodes[1].comment_after, "-- done");

    p = convert("if a then -- then\n  -- nothing yet\nelse -- other\nend");
    EXPECT_EQ(node_lines(p.graph),
              (std::vector<std::string>{entry, "2 if | If | if=a; else=", "3 comment | Comment | =-- nothing yet",
                                        "4 comment | Comment | =-- other"}));
    EXPECT_EQ(wire_lines(p.graph), (std::vector<std::string>{"162>192", "163>256", "65>128"}));
    EXPECT_EQ(p.graph.nodes[1].comment_after, "-- then");
    EXPECT_TRUE(p.graph.nodes[2].has_flow_in && p.graph.nodes[2].has_flow_out);

    p = convert("-- only\n-- comments\n");
    EXPECT_EQ(node_lines(p.graph), (std::vector<std::string>{"1 comment | Comment | =-- only\n-- comments"}));
    EXPECT_FALSE(p.graph.nodes[0].has_flow_in || p.graph.nodes[0].has_flow_out);

    // A "#" first line has no node of its own: the first statement keeps it with its comments.
    p = convert("#!/usr/bin/lua\n-- c\nx = 1");
    EXPECT_EQ(p.graph.nodes[1].comment_before, "#!/usr/bin/lua\n-- c");

    p = convert("function f(a) -- args\n  -- first\n  g()\nend");
    EXPECT_EQ(p.graph.nodes[0].comment_after, "-- args");
    EXPECT_EQ(p.graph.nodes[1].comment_before, "-- first");
}

TEST(VisualLuaToGraph, NotConnectedBlock) {
    check({
        {"x = 1\n" + nc_open + "do\n  f()\n  g()\nend\n]]\n",
         {entry, "2 set | set x | x=1", "3 f | f() |", "4 g | g() |"},
         {"65>128", "193>256"}},
        {"--[==[ graph: not connected (nodes the Graph view keeps; this doesn't run)\n__value(x + 1)\n__value(y)\n]==]",
         {"1 binop:+: | +   add | a=x; b=1"},
         {}},
        {nc_open + "f()\nlocal function h() end\nreturn 1\n]]",
         {"1 f | f() |", "2 raw | Lua | =local function h() end"},
         {}},
    });
    // A block that does not parse is no block: its comment stays in the main code, verbatim.
    std::string broken = nc_open + "do f( end\n]]";
    ParsedScript p = convert("x = 1\n" + broken);
    EXPECT_TRUE(p.errors.empty());
    ASSERT_EQ(p.graph.nodes.size(), 2u);
    EXPECT_EQ(p.graph.nodes[1].comment_end, broken);
}

TEST(VisualLuaToGraph, WhatDoesNotFitANodeStaysLuaText) {
    std::string args31 = "f(" + numbers(31) + ")";
    std::string args30 = "f(" + numbers(30) + ")";
    std::string targets31 = "v1";
    for (int i = 2; i <= 31; ++i) targets31 += ", v" + std::to_string(i);
    targets31 += " = 1";
    std::string if31 = "if c then";
    for (int i = 0; i < 30; ++i) if31 += " elseif c then";
    if31 += " end";
    std::string for29 = "for " + names(29) + " in pairs(t) do end";
    std::string fn31 = "function f(" + names(31) + ") end";
    std::string ret31 = "return " + numbers(31);
    check({
        {args31, {entry, "2 raw | Lua | =" + args31}, {"65>128"}},
        {"y = " + args30, {entry, "2 raw:: | Lua value | =" + args30, "3 set | set y | y="}, {"160=194", "65>192"}},
        {targets31, {entry, "2 raw | Lua | =" + targets31}, {"65>128"}},
        {if31, {entry, "2 raw | Lua | =" + if31}, {"65>128"}},
        {for29, {entry, "2 raw | Lua | =" + for29}, {"65>128"}},
        {fn31, {entry, "2 raw | Lua | =" + fn31}, {"65>128"}},
        {ret31, {entry, "2 raw | Lua | =" + ret31}, {"65>128"}},
        {"a = 1, f()", {entry, "2 raw | Lua | =a = 1, f()"}, {"65>128"}},
        {"local a = 1, 2", {entry, "2 raw | Lua | =local a = 1, 2"}, {"65>128"}},
        {"local x <const> = 5", {entry, "2 raw | Lua | =local x <const> = 5"}, {"65>128"}},
        {"if a then\n  local function h() end\nend",
         {entry, "2 if | If | if=a", "3 raw | Lua | =local function h() end"},
         {"162>192", "65>128"}},
        {"function outer()\n  function inner() end\nend",
         {"1 outer | function outer |", "2 raw | Lua | =function inner() end"},
         {"65>128"}},
        {"while true do\n  break\n  f()\nend",
         {entry, "2 while | While | cond=true; body=", "3 raw | Lua | =break", "4 f | f() |"},
         {"163>192", "193>256", "65>128"}},
    });
    // The largest shapes that still fit keep all their rows.
    ParsedScript p = convert("y = f(" + numbers(29) + ")\nfor " + names(27) + " in pairs(t) do end");
    EXPECT_EQ(p.graph.nodes[1].args.size(), 30u);
    EXPECT_EQ(p.graph.nodes[3].args.size(), 30u);
    EXPECT_EQ(p.graph.nodes[3].kind, "pairs");
    p = convert("for " + names(28) + " in pairs(t) do end");
    EXPECT_EQ(p.graph.nodes[1].kind, "foreach");
    EXPECT_EQ(p.graph.nodes[1].args[0].value, "pairs(t)");
    EXPECT_EQ(p.graph.nodes[1].args.size(), 30u);
    // The script function table still knows a function whose node became text.
    p = convert(fn31 + "\nf(1)");
    EXPECT_EQ(p.graph.nodes[2].args[0].name, "v1");
}

TEST(VisualLuaToGraph, SemicolonsAndLongOperatorChains) {
    ParsedScript p = convert("x = 1; -- c\n;y = 2;");
    EXPECT_EQ(node_lines(p.graph), (std::vector<std::string>{entry, "2 set | set x | x=1", "3 set | set y | y=2"}));
    EXPECT_EQ(p.graph.nodes[1].comment_after, "");
    EXPECT_EQ(p.graph.nodes[2].comment_before, "-- c");
    EXPECT_TRUE(convert(";").graph.nodes.empty());

    // 71 terms: 60 nested nodes, the deepest holding the first 11 terms as text.
    p = convert("y = " + numbers(71, " + ").replace(0, 0, ""));
    std::size_t binops = 0;
    for (const GraphNode& n : p.graph.nodes) binops += n.kind == "binop:+:";
    EXPECT_EQ(binops, 60u);
    EXPECT_EQ(p.graph.nodes[1].args[0].value, numbers(11, " + "));
}

TEST(VisualLuaToGraph, BrokenScriptsKeepTheirText) {
    ParsedScript p = convert("x = = 1\nprint(2)");
    ASSERT_FALSE(p.errors.empty());
    EXPECT_TRUE(p.errors[0].starts_with("error occurred while creating ast: ")) << p.errors[0];
    EXPECT_EQ(node_lines(p.graph),
              (std::vector<std::string>{entry, "2 raw | Lua | =x = = 1", "3 print | Print | value=2"}));

    p = convert("print('abc");
    ASSERT_FALSE(p.errors.empty());
    EXPECT_TRUE(p.errors[0].starts_with("error occurred while tokenizing: ")) << p.errors[0];

    p = convert("if x then\n  f()\n  -- tail\n");
    ASSERT_FALSE(p.errors.empty());
    EXPECT_EQ(node_lines(p.graph), (std::vector<std::string>{entry, "2 if | If | if=x", "3 f | f() |"}));
    EXPECT_EQ(p.graph.nodes[2].comment_end, "");
    EXPECT_EQ(p.graph.nodes[1].comment_end, "-- tail");

    p = convert("repeat f()");
    ASSERT_FALSE(p.errors.empty());
    EXPECT_EQ(p.graph.nodes[1].kind, "repeat");
}

TEST(VisualLuaToGraph, TextHelpers) {
    EXPECT_EQ(strip_leading_comments("  --[[ a ]] -- b\n  x.y "), "x.y");
    EXPECT_EQ(strip_leading_comments("--[[ open"), "");
    EXPECT_EQ(strip_leading_comments("--[==[ x ]==]\ny"), "y");
    EXPECT_TRUE(has_long_bracket("a[==[b"));
    EXPECT_FALSE(has_long_bracket("a[=b]"));
    EXPECT_EQ(dedent_continuation("f(\n      x)", 4), "f(\n  x)");
    EXPECT_EQ(dedent_continuation("f(\n\tx)", 4), "f(\nx)");
    EXPECT_EQ(dedent_continuation("f(\n  x)", 0), "f(\n  x)");
    EXPECT_EQ(dedent_continuation("[[\n    x]]", 4), "[[\n    x]]");
    // A line break inside a quoted string belongs to the string.
    EXPECT_EQ(dedent_continuation("f(\"a\\\n    b\")", 4), "f(\"a\\\n    b\")");
    EXPECT_EQ(dedent_continuation("f(\"a\\z\n    b\")", 4), "f(\"a\\z\n    b\")");
    EXPECT_EQ(dedent_continuation("f('x') -- it's\n    y", 4), "f('x') -- it's\ny");
    EXPECT_EQ(join_nonempty("a", "", '\n'), "a");
    EXPECT_EQ(join_nonempty("a", "b", ' '), "a b");
}

TEST(VisualLuaToGraph, EveryCutOfAScriptGivesAWellFormedGraph) {
    const std::string script = R"(-- Lights on the beat.
local lights = { front = 1, back = 2, "strobe", [10] = "haze" }
function onBeat(deck, beat, bpm)
    if deck == 1 and beat % 4 == 0 then -- downbeat
        for i = 1, #lights do sendOSC("/light/" .. i, beat * 2 + 1) end
    elseif bpm > 128 then
        resolume.triggerClip(1, beat // 4)
    else
        local level = (bpm - 60) / 68; t[i + 1].x = f(level)(2)
        repeat level = level - 1 until level < 0
    end
    while true do break end
    return
end
for k, v in pairs(lights) do print(k, v, [[long
  text]], function() end) end
--[[ graph: not connected (nodes the Graph view keeps; this doesn't run)
do
  print(x)
end
__value(a + b)
]]
)";
    NodeCatalogue none;
    for (std::size_t cut = 0; cut <= script.size(); ++cut) {
        ParsedScript p = graph_from_lua_source(std::string_view(script).substr(0, cut), none);
        auto problems = test::invariant_problems(p.graph);
        ASSERT_TRUE(problems.empty()) << "cut at " << cut << ": " << problems.front();
    }
}
