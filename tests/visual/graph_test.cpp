// The graph model's helpers: argument rows, quoting, kind keys, names, loop rows, pins.
#include "visual/graph.h"

#include <gtest/gtest.h>

#include "visual/graph_builder.h"

using namespace nv::visual;

TEST(VisualGraph, UnquoteAcceptsOnlyOneLineLiterals) {
    struct Case {
        std::string text;
        bool ok;
        std::string inner;
    };
    const Case cases[] = {
        {R"("hi")", true, "hi"},      {R"('it\'s')", true, R"(it\'s)"},
        {R"("")", true, ""},          {"  \"pad\"  ", true, "pad"},
        {R"(")", false, ""},          {R"("abc)", false, ""},
        {R"("a" .. "b")", false, ""}, {"\"a\nb\"", false, ""},
        {R"("ends\")", false, ""},    {R"("a\\")", true, R"(a\\)"},
        {R"("mixed')", false, ""},
    };
    for (const Case& c : cases) {
        auto q = unquote_lua_string(c.text);
        ASSERT_EQ(q.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(q->inner, c.inner) << c.text;
        }
    }
}

TEST(VisualGraph, MakeArgSplitsQuotedLiteralsAndArgLuaTextRestoresThem) {
    GraphArg a = make_arg("value", "\"hi\"");
    EXPECT_EQ(a.value, "hi");
    EXPECT_EQ(a.quote, "\"");
    EXPECT_TRUE(a.has_input && a.value_editable && a.quotable);
    EXPECT_FALSE(a.has_output || a.is_branch || a.order_choice);
    EXPECT_EQ(arg_lua_text(a), "\"hi\"");

    GraphArg joined = make_arg("value", "\"a\" .. \"b\"");
    EXPECT_EQ(joined.value, "\"a\" .. \"b\"");
    EXPECT_EQ(joined.quote, "");

    for (std::string lit : {R"('it\'s')", R"("tab\there")", R"("a\\")", R"("")"})
        EXPECT_EQ(arg_lua_text(make_arg("v", lit)), lit);

    GraphArg edited;
    edited.quote = "\"";
    edited.value = "say \"x\"\nnext\\";
    EXPECT_EQ(arg_lua_text(edited), R"("say \"x\"\nnext\\")");
    edited.quote.clear();
    edited.value = "  x + 1 \n";
    EXPECT_EQ(arg_lua_text(edited), "x + 1");
}

TEST(VisualGraph, SplitKindKey) {
    auto p = split_kind_key("binop:..:p");
    EXPECT_EQ(p.first, "binop");
    EXPECT_EQ(p.second, "..");
    EXPECT_TRUE(p.parenthesized);
    p = split_kind_key("unop:not:");
    EXPECT_EQ(p.first, "unop");
    EXPECT_EQ(p.second, "not");
    EXPECT_FALSE(p.parenthesized);
    p = split_kind_key("call::");
    EXPECT_EQ(p.first, "call");
    EXPECT_EQ(p.second, "");
    EXPECT_FALSE(split_kind_key("binop:+:p:q").parenthesized);
    EXPECT_EQ(split_kind_key("sendOSC").first, "sendOSC");
}

TEST(VisualGraph, LuaIdentifiers) {
    for (const char* yes : {"x", "_", "deck2", "_G", "endx"}) EXPECT_TRUE(is_lua_identifier(yes)) << yes;
    for (const char* no : {"", "2x", "end", "goto", "a.b", "caf\xc3\xa9", "a b"})
        EXPECT_FALSE(is_lua_identifier(no)) << no;
}

TEST(VisualGraph, LoopRows) {
    struct Case {
        const char* kind;
        std::size_t index, count;
        const char* label;
    };
    const Case cases[] = {
        {"foreach", 0, 3, "each value"}, {"foreach", 2, 3, "each value"}, {"foreach", 0, 2, "each key"},
        {"foreach", 1, 2, "each value"}, {"pairs", 0, 1, "each key"},     {"pairs", 0, 3, "each key"},
        {"pairs", 1, 3, "each value"},   {"ipairs", 0, 1, "position"},    {"ipairs", 1, 2, "each item"},
        {"for", 0, 1, "each number"},
    };
    for (const Case& c : cases) {
        GraphArg a = default_loop_variable(c.kind, "v", c.index, c.count);
        EXPECT_EQ(a.value, c.label) << c.kind << " " << c.index << "/" << c.count;
        EXPECT_TRUE(a.has_output);
        EXPECT_FALSE(a.has_input || a.is_branch || a.value_editable || a.quotable || a.order_choice);
    }
    EXPECT_EQ(order_argument("ipairs").value, "in order");
    EXPECT_EQ(order_argument("pairs").value, "any order");
    EXPECT_TRUE(order_argument("pairs").order_choice);
    EXPECT_EQ(foreach_title("ipairs"), "For each item");
    EXPECT_EQ(foreach_title("pairs"), "For each pair");
}

TEST(VisualGraph, NodesKeepThirtyRowsAndPinsStayInsideTheNode) {
    NodeCatalogue none;
    GraphBuilder b(none);
    std::vector<GraphArg> rows;
    for (int i = 0; i < 35; ++i) rows.push_back(make_arg("#" + std::to_string(i + 1), "1"));
    auto id = b.add_node(NodeClass::Expression, "table::", "Table", rows, false, false);
    EXPECT_EQ(id, 1u);
    ASSERT_EQ(b.nodes[0].args.size(), 30u);
    EXPECT_EQ(b.nodes[0].args.back().name, "#30");
    const GraphNode& n = b.nodes[0];
    EXPECT_EQ(pin_kind(n, PIN_FIRST_INPUT + 29), PinKind::Value);
    EXPECT_EQ(pin_kind(n, PIN_VALUE_OUT), PinKind::Value);
    EXPECT_FALSE(pin_kind(n, 33));
    EXPECT_FALSE(pin_kind(n, PIN_FLOW_IN));
    EXPECT_FALSE(pin_kind(n, PINS_PER_NODE));
    EXPECT_EQ(pin_id(3, 34), 226u);
    EXPECT_EQ(pin_as_row(pin_id(MAX_NODE_ID, 63)), static_cast<std::int32_t>(MAX_NODE_ID * 64 + 63));
    EXPECT_FALSE(pin_as_row((MAX_NODE_ID + 1) * 64));
}
