// Pin value types and type hints: typed values, node kinds, the catalogue, variables and wires.
#include "visual/pin_types.h"

#include <gtest/gtest.h>

#include "visual/lua_to_graph.h"

using namespace nv::visual;
using T = ValueType;

TEST(PinTypes, TypedValues) {
    const std::pair<const char*, T> cases[] = {
        {"1", T::Number},
        {"'1'", T::String},
        {"a or 1", T::Any},
        {"1 or 2", T::Number},
        {"x and 1", T::Number},
        {"1 .. 2", T::String},
        {"#t", T::Number},
        {"-x", T::Number},
        {"not x", T::Bool},
        {"(a < b)", T::Bool},
        {"{}", T::Table},
        {"true", T::Bool},
        {"nil", T::Any},
        {"x", T::Any},
        {"t.x", T::Any},
        {"...", T::Any},
        {"math.floor(x)", T::Number},
        {"table.concat(t)", T::String},
        {"notInCatalogue()", T::Any},
        {"print(1)", T::Any},
        {"", T::Any},
        {"1 +", T::Any},
        {"1, 2", T::Any},
    };
    for (const auto& [text, type] : cases) EXPECT_EQ(value_text_type(text), type) << text;
}

TEST(PinTypes, PinsHintsAndLabels) {
    const std::string lua =
        "setLiveDeck(\"x\")\n"                                // 2: text where a number is expected
        "sendOSC(1)\n"                                        // 3: a number where text is expected
        "setLiveDeck(unknown)\n"                              // 4: unknown type
        "x = 1\n"                                             // 5
        "x = \"a\"\n"                                         // 6
        "setLiveDeck(x)\n"                                    // 7: x is Any
        "y = 1\n"                                             // 8
        "y = 2\n"                                             // 9
        "setLiveDeck(y)\n"                                    // 10: y is Number
        "for k, v in ipairs(t) do end\n"                      // 11
        "for i = 1, 2 do end\n"                               // 12
        "for k, v in pairs(t) do end\n"                       // 13
        "setLiveDeck(\"a\" .. b)\n"                           // 15, fed by the join node 14
        "setLiveDeck()\n"                                     // 16: empty value
        "function onMeta(deck, title, artist, album) end\n";  // 17
    ParsedScript p = graph_from_lua_source(lua);
    ASSERT_TRUE(p.errors.empty());
    const ScriptGraph& g = p.graph;
    PinTypeContext ctx(g);
    auto hint = [&](std::uint32_t id, std::size_t i) {
        const GraphNode& n = *g.find_node(id);
        const bool wired = ctx.value_source(pin_id(id, PIN_FIRST_INPUT + i)).has_value();
        return hint_due(ctx.expected_input_type(n, i), ctx.actual_input_type(n, i), wired, n, n.args[i]);
    };
    EXPECT_EQ(hint(2, 0), "Set live deck: `deck` expects a number, given text");
    EXPECT_EQ(hint(3, 0), std::nullopt);
    EXPECT_EQ(hint(4, 0), std::nullopt);
    EXPECT_EQ(hint(7, 0), std::nullopt);
    EXPECT_EQ(hint(10, 0), std::nullopt);
    EXPECT_EQ(hint(15, 0), "Set live deck: `deck` expects a number, plugged with text");
    // A call written without arguments has no rows; an empty typed value gives no hint and types as None.
    EXPECT_EQ(ctx.input_value_type(*g.find_node(16), 0), T::None);
    GraphNode empty = *g.find_node(2);
    empty.args[0].value.clear();
    empty.args[0].quote.clear();
    EXPECT_EQ(hint_due(ctx.expected_input_type(empty, 0), ctx.actual_input_type(empty, 0), false, empty, empty.args[0]),
              std::nullopt);
    EXPECT_EQ(ctx.input_value_type(empty, 0), T::None);
    EXPECT_EQ(ctx.pin_type(pin_id(5, PIN_FIRST_OUTPUT)), T::Any);
    EXPECT_EQ(ctx.pin_type(pin_id(8, PIN_FIRST_OUTPUT)), T::Number);
    EXPECT_EQ(ctx.pin_type(pin_id(14, PIN_VALUE_OUT)), T::String);
    // ipairs: list, order, then the position and the item.
    EXPECT_EQ(ctx.pin_type(pin_id(11, PIN_FIRST_OUTPUT + 2)), T::Number);
    EXPECT_EQ(ctx.pin_type(pin_id(11, PIN_FIRST_OUTPUT + 3)), T::Any);
    EXPECT_EQ(ctx.pin_type(pin_id(13, PIN_FIRST_OUTPUT + 2)), T::Any);
    EXPECT_EQ(ctx.expected_input_type(*g.find_node(11), 0), T::Table);
    const GraphNode& numeric_for = *g.find_node(12);
    for (std::size_t i = 0; i < numeric_for.args.size(); ++i)
        if (numeric_for.args[i].has_output) {
            EXPECT_EQ(ctx.pin_type(pin_id(12, PIN_FIRST_OUTPUT + i)), T::Number);
        }
    EXPECT_EQ(ctx.pin_type(pin_id(17, PIN_FIRST_OUTPUT + 0)), T::Number);
    EXPECT_EQ(ctx.pin_type(pin_id(17, PIN_FIRST_OUTPUT + 1)), T::String);
    EXPECT_EQ(ctx.pin_type(pin_id(17, PIN_FIRST_OUTPUT + 9)), T::None);
    EXPECT_EQ(ctx.pin_type(pin_id(2, PIN_FLOW_OUT)), T::None);
    EXPECT_EQ(ctx.pin_type(pin_id(999, PIN_VALUE_OUT)), T::None);
    EXPECT_EQ(pin_label(g, pin_id(11, PIN_FIRST_OUTPUT + 2)), "k");
    EXPECT_EQ(pin_label(g, pin_id(14, PIN_VALUE_OUT)), "value");
    EXPECT_EQ(pin_label(g, pin_id(14, PIN_FLOW_OUT)), std::nullopt);
}

TEST(PinTypes, SelfReferenceIgnoresTheCycle) {
    // z = 1, then z = z: the second assignment reads its own output.
    ScriptGraph g;
    for (std::uint32_t id : {1u, 2u}) {
        GraphNode n;
        n.id = id;
        n.kind = "set";
        n.label = "set z";
        n.category = static_cast<std::uint8_t>(NodeClass::Variable);
        n.args.push_back(make_arg("z", id == 1 ? "1" : ""));
        n.args.back().has_output = true;
        g.nodes.push_back(n);
    }
    g.wires.push_back({pin_id(2, PIN_FIRST_OUTPUT), pin_id(2, PIN_FIRST_INPUT), false, false});
    PinTypeContext ctx(g);
    EXPECT_EQ(ctx.pin_type(pin_id(2, PIN_FIRST_OUTPUT)), T::Number);
    EXPECT_EQ(ctx.pin_type(pin_id(1, PIN_FIRST_OUTPUT)), T::Number);
}

TEST(PinTypes, HintRule) {
    GraphNode n;
    n.label = "Node";
    GraphArg a = make_arg("v", "");
    EXPECT_EQ(hint_due(T::Any, T::String, false, n, a), std::nullopt);
    EXPECT_EQ(hint_due(T::Number, T::None, false, n, a), std::nullopt);
    EXPECT_EQ(hint_due(T::String, T::Number, true, n, a), std::nullopt);
    EXPECT_EQ(hint_due(T::Table, T::Bool, false, n, a), "Node: `v` expects a table, given a boolean");
    EXPECT_EQ(hint_due(T::Bool, T::Number, true, n, a), "Node: `v` expects a boolean, plugged with a number");
}
