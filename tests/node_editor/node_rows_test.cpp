// Rows built from nodes and wires, the 30-argument cap that keeps pins apart, and the refreshes
// that resize a node and push its right-hand neighbours.
#include "node_editor/node_rows.h"

#include <gtest/gtest.h>

#include "node_editor/regenerate.h"
#include "visual/lua_to_graph.h"

using namespace nv::node_editor;
namespace v = nv::visual;

namespace {

const v::GraphNode& node_of(const v::ScriptGraph& g, std::string_view kind) {
    for (const auto& n : g.nodes)
        if (n.kind.starts_with(kind)) return n;
    throw std::runtime_error("no node " + std::string(kind));
}

NodeRow row_for(std::string_view lua, std::string_view kind) {
    const v::ScriptGraph g = v::graph_from_lua_source(lua).graph;
    return build_node_row(node_of(g, kind), 10, 20, v::collect_script_functions(g.nodes));
}

std::vector<bool> flags(const NodeRow& r, bool ValueRow::*field) {
    std::vector<bool> out;
    for (const ValueRow& v : r.values->rows()) out.push_back(v.*field);
    return out;
}

NodeRow box(std::int32_t id, float x, float y, float w, float h) {
    NodeRow r;
    r.id = id;
    r.category = static_cast<std::int32_t>(v::NodeClass::Call);
    r.kind = "f";
    r.x = x, r.y = y, r.width = w, r.height = h;
    return r;
}

}  // namespace

TEST(NodeEditorRows, NodeRowsByKind) {
    const NodeRow binop = row_for("x = a + b\n", "binop:");
    EXPECT_TRUE(binop.is_operator);
    EXPECT_EQ(binop.op_symbol, "+");
    EXPECT_TRUE(binop.has_value_out);
    EXPECT_FLOAT_EQ(binop.x, 10);
    EXPECT_FLOAT_EQ(binop.width, 88);

    const NodeRow call = row_for("x = f(1, 2)\n", "call:");
    EXPECT_TRUE(call.can_add_args);
    EXPECT_FALSE(call.is_operator);
    EXPECT_EQ(flags(call, &ValueRow::removable), (std::vector<bool>{false, true, true}));

    const NodeRow table = row_for("x = {1, speed = 2, [k] = 3}\n", "table::");
    EXPECT_TRUE(table.can_add_args);
    EXPECT_EQ(flags(table, &ValueRow::name_editable), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(flags(table, &ValueRow::removable), (std::vector<bool>{true, true, true}));

    // A catalogue function with a repeatable argument can grow; arguments past its parameters go.
    const NodeRow osc = row_for("sendOSC('/a', 1, 2)\n", "sendOSC");
    EXPECT_TRUE(osc.can_add_args);
    EXPECT_EQ(flags(osc, &ValueRow::removable), (std::vector<bool>{false, true, true}));
    const NodeRow live = row_for("setLiveDeck(1)\n", "setLiveDeck");
    EXPECT_FALSE(live.can_add_args);
    EXPECT_EQ(flags(live, &ValueRow::removable), (std::vector<bool>{false}));
    // A card that takes another argument holds the add button's row under its arguments.
    EXPECT_FLOAT_EQ(osc.height, 20 * 3 + 36 + 20);
    EXPECT_FLOAT_EQ(live.height, 20 * 1 + 36);

    const NodeRow loop = row_for("for k, v in pairs(t) do end\n", "pairs");
    EXPECT_EQ(flags(loop, &ValueRow::name_editable), (std::vector<bool>{false, false, true, true, false}));
    const NodeRow local = row_for("local a, b = 1\n", "local");
    EXPECT_EQ(flags(local, &ValueRow::name_editable), (std::vector<bool>{true, true}));
    const NodeRow raw = row_for("print(\n", "raw");
    EXPECT_EQ(flags(raw, &ValueRow::raw_text), (std::vector<bool>{true}));

    const v::ScriptGraph one = v::graph_from_lua_source("print(1)\n").graph;
    const v::GraphNode& print = node_of(one, "print");
    for (auto [text, lines] : {std::pair{"a\nb\nc", 3}, std::pair{"", 1}, std::pair{"x\n", 2}})
        EXPECT_EQ(node_value_rows(print, 0, v::make_arg("value", text), {}).line_count, lines) << text;
}

TEST(NodeEditorRows, WireStylesAndIds) {
    const auto flow = build_wire_row({v::pin_id(1, 1), v::pin_id(2, 0), true, false}, 0);
    const auto value = build_wire_row({v::pin_id(2, 32), v::pin_id(3, 2), false, false}, 1);
    const auto inner = build_wire_row({v::pin_id(2, 32), v::pin_id(3, 3), false, true}, 2);
    ASSERT_TRUE(flow && value && inner);
    EXPECT_EQ(flow->id, 1);
    EXPECT_EQ(flow->color, (v::Rgba{0xE1, 0xE1, 0xE1, 255}));
    EXPECT_EQ(flow->width, 2.5f);
    EXPECT_EQ(value->color, (v::Rgba{0xF5, 0xA6, 0x23, 255}));
    EXPECT_EQ(value->width, 1.75f);
    EXPECT_EQ(inner->color, (v::Rgba{0xF5, 0xA6, 0x23, 115}));
    EXPECT_EQ(inner->width, 1.0f);
    EXPECT_EQ(inner->marker, -1);
    EXPECT_FALSE(build_wire_row({0x80000000u, 0, false, false}, 0)) << "a pin past i32 gets no row";
}

TEST(NodeEditorRows, ArgumentListsStopAtThirtySoPinsStayOnTheirNode) {
    // Lua text never converts into this many rows; a node built elsewhere may still carry them.
    v::GraphNode n;
    n.id = 3;
    n.kind = "f";
    n.category = static_cast<std::uint8_t>(v::NodeClass::Call);
    for (int i = 0; i < 40; ++i) n.args.push_back(v::make_arg("arg", std::to_string(i)));
    NodeModel rows({build_node_row(n, 0, 0, {})});
    EXPECT_EQ(rows.rows()[0].values->count(), v::MAX_NODE_ARGS);
    refresh_node_rows(rows, 0, n.args, {});
    EXPECT_EQ(rows.rows()[0].values->count(), v::MAX_NODE_ARGS);
    // No input of this node reads as another slot's pin.
    const std::int64_t last_input = std::int64_t{rows.rows()[0].id} * 64 + 2 + 29;
    auto hit = find_node_row(rows, last_input);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->is_value && !hit->is_output);
}

TEST(NodeEditorRows, RefreshRowsReplacesArgumentsAndKeepsTheRest) {
    const v::ScriptGraph g = v::graph_from_lua_source("print(1)\n").graph;
    NodeRow r = build_node_row(node_of(g, "print"), 5, 6, {});
    r.flow_in_connected = true;
    NodeModel rows({r});
    int changed = 0;
    rows.observe({[&](std::size_t) { ++changed; }, nullptr, nullptr});
    auto args = node_of(g, "print").args;
    args.push_back(v::make_arg("value", "\"a much longer value than before\""));
    refresh_node_rows(rows, 0, args, {});
    EXPECT_EQ(changed, 1);
    const NodeRow after = rows.rows()[0];
    EXPECT_EQ(after.values->count(), 2u);
    EXPECT_GT(after.width, r.width);
    EXPECT_EQ(after.x, 5);
    EXPECT_TRUE(after.flow_in_connected);
    refresh_node_rows(rows, 7, args, {});
    EXPECT_EQ(changed, 1) << "no such row: nothing";
}

TEST(NodeEditorRows, AWiderNodePushesOverlappingNeighboursOnItsRight) {
    // Row 0 is 170 wide now and grows by 30 once its value is long enough.
    NodeRow edited = box(1, 100, 100, 170, 56);
    ValueRow value;
    value.name = "value";
    value.value_editable = true;
    value.value = std::string(18, 'x');  // 52 + 80 + 32.5 + 122.4 = 286.9
    edited.values->replace_all({value});
    NodeModel rows({edited, box(2, 269, 120, 170, 56), box(3, 400, 300, 170, 56), box(4, 0, 100, 60, 56),
                    box(5, 268, 20, 170, 56)});
    std::vector<std::size_t> changed;
    rows.observe({[&](std::size_t i) { changed.push_back(i); }, nullptr, nullptr});
    refresh_node_size(rows, 0);
    const float grown = rows.rows()[0].width - 170.0f;
    EXPECT_NEAR(grown, 116.9f, 1e-3);
    EXPECT_FLOAT_EQ(rows.rows()[1].x, 269 + grown) << "right of the old edge minus 1, overlapping";
    EXPECT_EQ(rows.rows()[2].x, 400) << "below";
    EXPECT_EQ(rows.rows()[3].x, 0) << "to the left";
    EXPECT_EQ(rows.rows()[4].x, 268) << "left of the old right edge minus 1";
    EXPECT_EQ(changed, (std::vector<std::size_t>{0, 1}));

    changed.clear();
    refresh_node_size(rows, 0);
    EXPECT_TRUE(changed.empty()) << "an unchanged size writes nothing";

    // A change of height alone moves nobody.
    ValueRow second = value;
    second.value = "1";
    auto values = rows.rows()[0].values;
    values->append(second);
    refresh_node_size(rows, 0);
    EXPECT_EQ(changed, (std::vector<std::size_t>{0}));
}

TEST(NodeEditorRows, RowsReadBackIntoNodesAndDeletionFilters) {
    NodeRow r = box(7, 0, 0, 1, 1);
    r.category = 12;
    EXPECT_EQ(node_from_row(r).category, static_cast<std::uint8_t>(v::NodeClass::RawLua));
    const v::GraphArg nil = nil_entry_arg("speed");
    EXPECT_EQ(nil.value, "nil");
    EXPECT_TRUE(nil.quote.empty() && nil.has_input && nil.value_editable && nil.quotable && !nil.has_output);
    EXPECT_EQ(nil, v::make_arg("speed", "nil"));

    NodeModel nodes({box(1, 0, 0, 1, 1), box(2, 0, 0, 1, 1), box(3, 0, 0, 1, 1)});
    WireRow a{1, 1 * 64 + 1, 2 * 64, {}, 2.5f, -1, false};
    WireRow b{2, 2 * 64 + 1, 3 * 64, {}, 2.5f, -1, false};
    WireRow c{3, 3 * 64 + 1, 1 * 64, {}, 2.5f, -1, true};
    WireModel wires({a, b, c});
    EXPECT_EQ(kept_wire_rows(wires, {}).size(), 2u) << "selected wires go even with no node removed";
    EXPECT_EQ(kept_node_rows(nodes, {}).size(), 3u);
    const auto kept = kept_wire_rows(wires, {3});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, 1);
    EXPECT_EQ(kept_node_rows(nodes, {3}).size(), 2u);
}

TEST(NodeEditorRows, PinsFoundByNodeAndSlot) {
    NodeRow expr = box(2, 0, 0, 1, 1);
    expr.has_value_out = true;
    ValueRow plain, branch;
    branch.is_branch = true;
    expr.values->replace_all({plain, branch});
    NodeRow flow = box(3, 0, 0, 1, 1);
    NodeModel rows({expr, flow, box(2, 9, 9, 1, 1)});
    struct Case {
        std::int64_t pin;
        bool found, output, value;
    };
    const Case cases[] = {
        {128, true, false, false},                                           // flow in
        {129, true, true, false},                                            // flow out
        {128 + 32, true, true, true},                                        // value out
        {3 * 64 + 32, false, false, false},                                  // no value out on this node
        {128 + 33, false, false, false},                                     // slot 33 is nobody's
        {128 + 2, true, false, true},                                        // input of argument 0
        {128 + 3, true, false, true},       {128 + 4, false, false, false},  // no argument 2
        {128 + 34, true, true, true},                                        // output of argument 0
        {128 + 35, true, true, false},                                       // a branch output is a flow pin
        {5 * 64, false, false, false},                                       // no such node
        {-64, false, false, false},         {std::int64_t{1} << 40, false, false, false},
    };
    for (const Case& c : cases) {
        auto hit = find_node_row(rows, c.pin);
        ASSERT_EQ(hit.has_value(), c.found) << c.pin;
        if (!hit) continue;
        EXPECT_EQ(hit->is_output, c.output) << c.pin;
        EXPECT_EQ(hit->is_value, c.value) << c.pin;
        EXPECT_EQ(hit->row.x, 0) << "the first row with the id";
    }
}
