// Lua from a graph: statement forms, script order, comments, the not-connected block, and the
// expression half with its parentheses; most cases go Lua -> graph -> Lua.
#include "visual/codegen.h"

#include <gtest/gtest.h>

#include <tuple>

#include "visual/lua_to_graph.h"

using namespace nv::visual;

namespace {

std::string regenerate(std::string_view lua) { return generate_lua_from_graph(graph_from_lua_source(lua).graph).code; }

struct RoundTrip {
    const char* name;
    const char* in;
    const char* out;  // nullptr: the input itself
};

GraphNode node(std::uint32_t id, NodeClass c, std::string kind, std::vector<GraphArg> args, bool in = false,
               bool out = false) {
    GraphNode n;
    n.id = id;
    n.category = static_cast<std::uint8_t>(c);
    n.kind = std::move(kind);
    n.label = n.kind;
    n.args = std::move(args);
    n.has_flow_in = in;
    n.has_flow_out = out;
    return n;
}
GraphArg arg(std::string name, std::string value = {}, std::string quote = {}) {
    GraphArg a;
    a.name = std::move(name);
    a.value = std::move(value);
    a.quote = std::move(quote);
    a.has_input = true;
    return a;
}
GraphWire flow(std::uint32_t from, std::uint32_t slot, std::uint32_t to) {
    return {pin_id(from, slot), pin_id(to, 0), true};
}
GraphWire value(std::uint32_t from, std::uint32_t to, std::uint32_t arg) {
    return {pin_id(from, PIN_VALUE_OUT), pin_id(to, PIN_FIRST_INPUT + arg), false};
}

// Entry (1) -> call print (2) whose argument 0 is fed by the expression nodes given (first one id 3).
std::string print_of(std::vector<GraphNode> exprs, std::vector<GraphWire> wires) {
    ScriptGraph g;
    g.nodes.push_back(node(1, NodeClass::Entry, "entry", {}, false, true));
    g.nodes.push_back(node(2, NodeClass::Call, "print", {arg("value")}, true, true));
    for (auto& e : exprs) g.nodes.push_back(std::move(e));
    g.wires.push_back(flow(1, PIN_FLOW_OUT, 2));
    g.wires.push_back(value(3, 2, 0));
    for (auto& w : wires) g.wires.push_back(w);
    return generate_lua_from_graph(g).code;
}
GraphNode binop(std::uint32_t id, std::string op, std::string a, std::string b, bool paren = false) {
    return node(id, NodeClass::Expression, "binop:" + op + (paren ? ":p" : ":"), {arg("a", a), arg("b", b)});
}

}  // namespace

TEST(Codegen, LuaThroughTheGraphComesBackAsWritten) {
    const RoundTrip cases[] = {
        {"empty", "", "\n"},
        {"two calls", "print(1)\nprint(2)\n", nullptr},
        {"if chain", "if a then\n    print(1)\nelseif b then\n    print(2)\nelse\n    print(3)\nend\n", nullptr},
        {"empty branch", "if a then\nelse\n    print(3)\nend\n", nullptr},
        {"for without step", "for i = 1, 10 do\n    print(i)\nend\n", nullptr},
        {"for with step", "for i = 1, 10, 2 do\n    print(i)\nend\n", nullptr},
        {"pairs", "for k, v in pairs(t) do\n    print(k, v)\nend\n", nullptr},
        {"while repeat do", "while x do\n    break\nend\nrepeat\n    x = 1\nuntil x\ndo\n    f()\nend\n", nullptr},
        {"locals and sets", "local a, b\nlocal c = 1\na, b = 1, 2\n", nullptr},
        {"return kinds", "local function f()\n    return\nend\n\nlocal function g()\n    return nil, err\nend\n",
         nullptr},
        {"function between statements", "print(1)\n\nfunction f(a, b)\n    print(a)\nend\n\nprint(2)\n", nullptr},
        {"event handler", "function onBeat(deck, beat, bpm)\n    print(deck)\nend\n", nullptr},
        {"same-line comments", "print(1) -- one\nif a then -- two\n    print(2)\nend\n", nullptr},
        // The parser keeps the tail comment with the last function, without the blank line before it.
        {"tail comment after the functions", "print(1)\n\nfunction f()\nend\n\n-- tail\n",
         "print(1)\n\nfunction f()\nend\n-- tail\n"},
        {"comment inside a body", "function f()\n    g()\n    -- last\nend\n", nullptr},
        {"comment blocks", "-- head\nprint(1)\n-- inside\n\n-- tail\n", nullptr},
        {"setfield", "t.x = 1\nt[\"end\"] = 2\nt[i] = 3\n", nullptr},
        {"paren statement", "a = b\n;(f)()\n", nullptr},
        {"continuation lines", "if a then\n    x = function()\n        return 1\n    end\nend\n", nullptr},
        {"expressions", "x = (a + b) * c - -5 ^ 2\ny = a - (b - c)\nz = (a .. b) .. c\nw = not not x\n", nullptr},
        {"tables and calls", "x = { 1, 2, k = 3 }\ny = {}\nz = f(a, g(b))\n", nullptr},
        {"long string", "if a then\n    x = [[one\ntwo]]\nend\n", nullptr},
        {"comment after a long string", "x = f([[one\ntwo]]) -- c\ny = 1\n", nullptr},
        {"comment after a multi-line if", "if [[a\nb]] then -- c\n    f()\nend\n", nullptr},
        {"line break inside a quoted string", "if a then\n    x = g(\"a\\\nb\")\nend\n", nullptr},
    };
    for (const auto& c : cases) {
        std::string expected = c.out ? c.out : c.in;
        EXPECT_EQ(regenerate(c.in), expected) << c.name;
        EXPECT_EQ(regenerate(expected), expected) << c.name << " (second round)";
    }
}

// A call written f{...} keeps its argument as text; written back as f({...}) it would read as a
// table node (or a block of Lua text) next time, so the graph and its layout keys would change.
TEST(Codegen, CallsWithoutParenthesesReadBackAsTheSameGraph) {
    auto nodes_of = [](std::string_view lua) {
        std::vector<std::string> out;
        for (const GraphNode& n : graph_from_lua_source(lua).graph.nodes) {
            std::string t = n.kind;
            for (const GraphArg& a : n.args) t += " | " + a.quote + a.value;
            out.push_back(std::move(t));
        }
        return out;
    };
    const RoundTrip cases[] = {
        {"table statement", "f{1, 2}\n", nullptr},
        {"empty table", "f{}\nx = g{}\n", nullptr},
        {"table in an expression", "x = f{a = 1} .. (g{})\n", nullptr},
        {"method calls", "obj:m{1}\nx = obj.a:m{ k = v }\n", nullptr},
        {"space before the table", "f {1}\n", "f{1}\n"},
        {"parentheses kept", "f({1})\nf({1}, 2)\n", "f({ 1 })\nf({ 1 }, 2)\n"},
        {"one-line strings get parentheses", "f\"x\"\nobj:send'y'\nf[[z]]\n", "f(\"x\")\nobj:send('y')\nf([[z]])\n"},
        {"long string over lines", "if a then\n    f[[one\n  two]]\nend\n", nullptr},
        {"quoted string over lines", "if a then\n    x = f\"a\\\n  b\"\nend\n", nullptr},
        {"multi-line table at the top", "f{\n  a = 1,\n}\n", nullptr},
        // Two-space indentation: the continuation lines follow the statement to its new column.
        {"multi-line table in a body", "function g()\n  obj:m{\n    a = 1,\n  }\n  return f{\n    b,\n  }\nend\n",
         "function g()\n    obj:m{\n      a = 1,\n    }\n    return f{\n      b,\n    }\nend\n"},
    };
    for (const auto& c : cases) {
        const std::string expected = c.out ? c.out : c.in;
        const std::string first = regenerate(c.in);
        EXPECT_EQ(first, expected) << c.name;
        EXPECT_EQ(regenerate(first), first) << c.name << " (second round)";
        EXPECT_EQ(nodes_of(first), nodes_of(c.in)) << c.name;
    }
}

TEST(Codegen, EmptyGraph) {
    auto out = generate_lua_from_graph({});
    EXPECT_EQ(out.code, "\n");
    EXPECT_TRUE(out.node_order.empty());
    EXPECT_EQ(out.unconnected_count, 0u);
}

TEST(Codegen, ParenthesesFollowPrecedenceAndAssociativity) {
    using E = NodeClass;
    struct Case {
        const char* name;
        std::vector<GraphNode> exprs;
        std::vector<GraphWire> wires;
        const char* line;
    };
    const Case cases[] = {
        {"right operand of -",
         {binop(3, "-", "a", ""), binop(4, "-", "b", "c")},
         {value(4, 3, 1)},
         "print(a - (b - c))"},
        {"left operand of -", {binop(3, "-", "", "c"), binop(4, "-", "a", "b")}, {value(4, 3, 0)}, "print(a - b - c)"},
        {"left operand of ..",
         {binop(3, "..", "", "c"), binop(4, "..", "a", "b")},
         {value(4, 3, 0)},
         "print((a .. b) .. c)"},
        {"right operand of ..",
         {binop(3, "..", "a", ""), binop(4, "..", "b", "c")},
         {value(4, 3, 1)},
         "print(a .. b .. c)"},
        {"typed infix under *", {binop(3, "*", "a + b", "c")}, {}, "print((a + b) * c)"},
        {"negative literal under ^", {binop(3, "^", "-5", "2")}, {}, "print(-5 ^ 2)"},
        {"typed unary under ^", {binop(3, "^", "-x", "2")}, {}, "print((-x) ^ 2)"},
        {"p marker at the top", {binop(3, "+", "a", "b", true)}, {}, "print((a + b))"},
        {"p marker as operand",
         {binop(3, "*", "", "c"), binop(4, "+", "a", "b", true)},
         {value(4, 3, 0)},
         "print((a + b) * c)"},
        {"- over -",
         {node(3, E::Expression, "unop:-:", {arg("x")}), node(4, E::Expression, "unop:-:", {arg("x", "x")})},
         {value(4, 3, 0)},
         "print(- -x)"},
        {"not", {node(3, E::Expression, "unop:not:", {arg("x", "x")})}, {}, "print(not x)"},
        {"length", {node(3, E::Expression, "unop:#:", {arg("x", "t")})}, {}, "print(#t)"},
        {"unary minus over ^",
         {node(3, E::Expression, "unop:-:", {arg("x")}), binop(4, "^", "a", "b")},
         {value(4, 3, 0)},
         "print(-a ^ b)"},
        {"index by name",
         {node(3, E::Expression, "index::", {arg("table", "t"), arg("key", "name", "\"")})},
         {},
         "print(t.name)"},
        {"index by keyword",
         {node(3, E::Expression, "index::", {arg("table", "t"), arg("key", "end", "\"")})},
         {},
         "print(t[\"end\"])"},
        {"index by text with blank",
         {node(3, E::Expression, "index::", {arg("table", "t"), arg("key", "a b", "'")})},
         {},
         "print(t['a b'])"},
        {"index by variable",
         {node(3, E::Expression, "index::", {arg("table", "t"), arg("key", "i")})},
         {},
         "print(t[i])"},
        {"index key from a wire",
         {node(3, E::Expression, "index::", {arg("table", "t"), arg("key")}),
          node(4, E::Expression, "raw::", {arg("", "k")})},
         {value(4, 3, 1)},
         "print(t[k])"},
        {"index of an operator",
         {node(3, E::Expression, "index::", {arg("table", "a .. b"), arg("key", "len", "\"")})},
         {},
         "print((a .. b).len)"},
        {"table",
         {node(3, E::Expression, "table::", {arg("#1", "1"), arg("#2", "2"), arg("k", "3")})},
         {},
         "print({ 1, 2, k = 3 })"},
        {"table unset value",
         {node(3, E::Expression, "table::", {arg("#1"), arg("k", "3")})},
         {},
         "print({ nil, k = 3 })"},
        {"empty table", {node(3, E::Expression, "table::", {})}, {}, "print({})"},
        {"call with unset arguments",
         {node(3, E::Expression, "call::", {arg("fn", "print"), arg("a"), arg("b")})},
         {},
         "print(print(nil, nil))"},
        {"blank raw", {node(3, E::Expression, "raw::", {arg("", "  ")})}, {}, "print(nil)"},
    };
    for (const auto& c : cases) EXPECT_EQ(print_of(c.exprs, c.wires), std::string(c.line) + "\n") << c.name;
}

TEST(Codegen, ValueCycleIsCutAtTheDepthLimit) {
    GeneratedLua out;
    {
        ScriptGraph g;
        g.nodes.push_back(node(1, NodeClass::Entry, "entry", {}, false, true));
        g.nodes.push_back(node(2, NodeClass::Call, "print", {arg("value")}, true, true));
        g.nodes.push_back(binop(3, "+", "", "1"));
        g.nodes.push_back(binop(4, "+", "", "1"));
        g.wires = {flow(1, PIN_FLOW_OUT, 2), value(3, 2, 0), value(4, 3, 0), value(3, 4, 0)};
        out = generate_lua_from_graph(g);
    }
    std::string expected = "print(";
    for (int i = 0; i < 65; ++i) expected += " + 1";
    expected.replace(6, 0, "nil --[[expression cycle]]");
    EXPECT_EQ(out.code, expected + ")\n");
    EXPECT_EQ(out.value_cycles_cut, 1u);
    EXPECT_EQ(out.node_order, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(Codegen, ReusedValuesStopAtTheTextBudget) {
    // Each level feeds both operands of the next: the text doubles per level.
    ScriptGraph g;
    g.nodes.push_back(node(1, NodeClass::Entry, "entry", {}, false, true));
    g.nodes.push_back(node(2, NodeClass::Call, "print", {arg("value")}, true, true));
    const std::uint32_t levels = 40;
    for (std::uint32_t i = 0; i < levels; ++i) g.nodes.push_back(binop(3 + i, "+", "x", "x"));
    g.wires = {flow(1, PIN_FLOW_OUT, 2), value(3, 2, 0)};
    for (std::uint32_t i = 0; i + 1 < levels; ++i) {
        g.wires.push_back(value(4 + i, 3 + i, 0));
        g.wires.push_back(value(4 + i, 3 + i, 1));
    }
    auto out = generate_lua_from_graph(g);
    EXPECT_GT(out.expressions_too_large, 0u);
    EXPECT_LT(out.code.size(), 4 * EXPRESSION_TEXT_BUDGET);
    EXPECT_NE(out.code.find("nil --[[expression too large]]"), std::string::npos);
}

TEST(Codegen, FlowLoopsAndUnconnectedNodes) {
    ScriptGraph g;
    g.nodes.push_back(node(1, NodeClass::Entry, "entry", {}, false, true));
    g.nodes.push_back(node(2, NodeClass::Call, "print", {arg("value", "1")}, true, true));
    g.nodes.push_back(node(3, NodeClass::Call, "print", {arg("value", "2")}, true, true));
    g.nodes.push_back(node(4, NodeClass::Call, "f", {arg("value", "\"]==]\"")}, true, true));
    g.nodes.push_back(node(5, NodeClass::Call, "g", {}, true, true));
    g.nodes.push_back(node(6, NodeClass::Call, "h", {}, true, true));
    g.nodes.push_back(binop(7, "+", "a", "b"));
    g.nodes[2].label = "Print";
    // 2 -> 3 and 3 -> 2 (a loop), plus a second wire out of 2 that is ignored; 5 <-> 6 is an unreached loop.
    g.wires = {flow(1, PIN_FLOW_OUT, 2), flow(2, PIN_FLOW_OUT, 3), flow(2, PIN_FLOW_OUT, 4),
               flow(3, PIN_FLOW_OUT, 2), flow(5, PIN_FLOW_OUT, 6), flow(6, PIN_FLOW_OUT, 5)};
    g.nodes[1].label = "Print";
    auto out = generate_lua_from_graph(g);
    EXPECT_EQ(out.code,
              "print(1)\nprint(2)\n-- (continues at \"Print\", written above)\n\n"
              "--[===[ graph: not connected (nodes the Graph view keeps; this doesn't run)\n"
              "do\n    f(\"]==]\")\nend\n"
              "do\n    g()\n    h()\n    -- (continues at \"g\", written above)\nend\n"
              "__value(a + b)\n]===]\n");
    EXPECT_EQ(out.unconnected_count, 4u);
    EXPECT_EQ(out.node_order, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    // The block reads back as the same unconnected nodes.
    EXPECT_EQ(regenerate(out.code), out.code);
}

TEST(Codegen, ReturnKeepsItsValues) {
    auto ret = [](std::vector<GraphArg> args) {
        ScriptGraph g;
        g.nodes.push_back(node(1, NodeClass::Entry, "entry", {}, false, true));
        g.nodes.push_back(node(2, NodeClass::Flow, "return", std::move(args), true, false));
        g.wires = {flow(1, PIN_FLOW_OUT, 2)};
        return generate_lua_from_graph(g).code;
    };
    EXPECT_EQ(ret({}), "return\n");
    EXPECT_EQ(ret({arg("v")}), "return nil\n");
    EXPECT_EQ(ret({arg("v", "nil"), arg("w", "x")}), "return nil, x\n");
    EXPECT_EQ(ret({arg("v"), arg("w", "x"), arg("u")}), "return nil, x\n");
}

TEST(Codegen, CommentTextsAreFoldedToSingleBlanks) {
    EXPECT_EQ(comment_texts("x = 1 --  a   b\n--[[ long\n  comment ]]"),
              (std::vector<std::string>{"-- a b", "--[[ long comment ]]"}));
    EXPECT_TRUE(comment_texts("x = 1").empty());
}

TEST(Codegen, ContinuationLinesAreIndentedUnlessTheyLieInsideAString) {
    const std::tuple<const char*, std::size_t, const char*> cases[] = {
        {"f(1,\n2,\n\n3)", 2, "f(1,\n        2,\n\n        3)"},
        {"f(1,\n2)", 0, "f(1,\n2)"},
        {"x = [[a\nb]]", 1, "x = [[a\nb]]"},
        {"x = \"a\\\nb\"", 1, "x = \"a\\\nb\""},
        {"one line", 3, "one line"},
    };
    for (const auto& [text, level, expected] : cases)
        EXPECT_EQ(indent_continuation_lines(text, level), expected) << text;
}
