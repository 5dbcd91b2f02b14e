// Node placement: automatic columns and stacked components, stored positions matched by layout
// key, neighbours' offsets and the drop below the arranged nodes for new unwired ones.
#include "visual/auto_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "visual/lua_to_graph.h"
#include "visual/node_size.h"

using namespace nv::visual;

namespace {

const char* const two_components = "local x = 1\nprint(x)\nfunction helper(a)\n  print(a)\nend\n";

bool overlap(NodePosition a, NodeSize sa, NodePosition b, NodeSize sb) {
    return a.x < b.x + sb.width && b.x < a.x + sa.width && a.y < b.y + sb.height && b.y < a.y + sa.height;
}

}  // namespace

TEST(VisualAutoLayout, ColumnsFromLayerCoordinates) {
    EXPECT_EQ(column_values({100.0f, 100.3f}), (std::vector<float>{100.0f}));
    EXPECT_EQ(column_values({100.6f, 100.0f}), (std::vector<float>{100.0f, 100.6f}));
    // Each value is compared with the one kept before it, so a slow drift opens a new column.
    EXPECT_EQ(column_values({0.0f, 0.4f, 0.8f, 2.0f}), (std::vector<float>{0.0f, 0.8f, 2.0f}));
    const std::vector<float> cols{0.0f, 0.8f, 2.0f};
    EXPECT_EQ(column_of(cols, 0.3f), 0u);
    EXPECT_EQ(column_of(cols, 1.6f), 2u);
    EXPECT_EQ(column_of(cols, 1.2f), 1u);
    EXPECT_EQ(column_of(cols, 7.0f), 0u) << "no column within reach: the first";
}

TEST(VisualAutoLayout, ComponentsStackDownwardsAndColumnsStartAtTheMargin) {
    const ScriptGraph g = graph_from_lua_source(two_components).graph;
    const PositionMap at = automatic_positions(g);
    ASSERT_EQ(at.size(), g.nodes.size());
    float min_x = 1e9f, min_y = 1e9f;
    for (auto& [id, p] : at) min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
    EXPECT_EQ(min_x, 40.0f);
    EXPECT_EQ(min_y, 40.0f);

    // The function definition and its body form the second component, 50 below the first's lowest edge.
    const GraphNode* fn = nullptr;
    for (const GraphNode& n : g.nodes)
        if (n.kind == "helper") fn = &n;
    ASSERT_TRUE(fn);
    float first_bottom = 0, second_top = 1e9f;
    for (const GraphNode& n : g.nodes) {
        const bool second = n.id >= fn->id;
        const NodePosition p = at.at(n.id);
        if (second)
            second_top = std::min(second_top, p.y);
        else
            first_bottom = std::max(first_bottom, p.y + node_size(n).height);
    }
    EXPECT_FLOAT_EQ(second_top, first_bottom + 50.0f);

    for (const GraphNode& a : g.nodes) {
        for (const GraphNode& b : g.nodes) {
            if (a.id >= b.id) continue;
            EXPECT_FALSE(overlap(at.at(a.id), node_size(a), at.at(b.id), node_size(b))) << a.kind << " " << b.kind;
        }
    }
}

TEST(VisualAutoLayout, StoredPositionsNeighbourOffsetsAndTheDrop) {
    const ScriptGraph g = graph_from_lua_source("local x = 1\nprint(x)\nprint(2)\n").graph;
    ASSERT_EQ(g.nodes.size(), 4u);  // entry, local, print, print
    const PositionMap home = automatic_positions(g);
    auto key = [&](std::size_t i) { return layout_key(g.nodes[i]); };

    // Every node stored: exactly where the block says.
    std::vector<LayoutEntry> all;
    for (std::size_t i = 0; i < g.nodes.size(); ++i) all.push_back({key(i), 100.0f * static_cast<float>(i), -5.0f});
    PositionMap placed = final_positions(g, all, home);
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        EXPECT_EQ(placed.at(g.nodes[i].id).x, 100.0f * static_cast<float>(i));
        EXPECT_EQ(placed.at(g.nodes[i].id).y, -5.0f);
    }

    // Only the entry stored: the local (wired to it) keeps the entry's offset from its own home;
    // so do the prints down the chain, since positions given in this step count.
    std::vector<LayoutEntry> entry_only{{key(0), home.at(1).x + 30.0f, home.at(1).y - 10.0f}};
    placed = final_positions(g, entry_only, home);
    for (const GraphNode& n : g.nodes) {
        EXPECT_FLOAT_EQ(placed.at(n.id).x, home.at(n.id).x + 30.0f) << n.kind;
        EXPECT_FLOAT_EQ(placed.at(n.id).y, home.at(n.id).y - 10.0f) << n.kind;
    }

    // A node with no arranged neighbour drops 200 below the lowest stored top (300 here).
    const ScriptGraph two = graph_from_lua_source("print(1)\nfunction f() end\n").graph;
    const PositionMap two_home = automatic_positions(two);
    std::vector<LayoutEntry> stored{{layout_key(two.nodes[0]), 0.0f, 300.0f}, {layout_key(two.nodes[1]), 0.0f, 100.0f}};
    placed = final_positions(two, stored, two_home);
    const GraphNode& fn = two.nodes.back();
    ASSERT_EQ(fn.kind, "f");
    EXPECT_FLOAT_EQ(placed.at(fn.id).y, two_home.at(fn.id).y + 500.0f);
    EXPECT_FLOAT_EQ(placed.at(fn.id).x, two_home.at(fn.id).x);

    // All stored tops negative: the drop is measured from 0.
    stored = {{layout_key(two.nodes[0]), 0.0f, -50.0f}};
    placed = final_positions(two, stored, two_home);
    EXPECT_FLOAT_EQ(placed.at(fn.id).y, two_home.at(fn.id).y + 200.0f);
}

TEST(VisualAutoLayout, UnmatchedOrNonFiniteStoredPositionsCountAsAbsent) {
    const ScriptGraph g = graph_from_lua_source("print(1)\n").graph;
    const PositionMap home = automatic_positions(g);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<LayoutEntry>> blocks{
        {{"9 nothing", 5.0f, 5.0f}},
        {{layout_key(g.nodes[0]), nan, 5.0f}, {layout_key(g.nodes[1]), 5.0f, -inf}},
    };
    for (const auto& block : blocks) {
        const PositionMap placed = final_positions(g, block, home);
        for (const GraphNode& n : g.nodes) {
            EXPECT_EQ(placed.at(n.id).x, home.at(n.id).x);
            EXPECT_EQ(placed.at(n.id).y, home.at(n.id).y);
        }
    }
    // A node the layout did not place falls back to (40, 40).
    ScriptGraph one = g;
    const PositionMap none;
    EXPECT_EQ(final_positions(one, {}, none).at(g.nodes[0].id).x, 40.0f);
    EXPECT_TRUE(automatic_positions(ScriptGraph{}).empty());
}

TEST(VisualAutoLayout, LayoutEdgesSkipSelfPairsAndRepeats) {
    const std::vector<GraphWire> wires{{pin_id(1, 1), pin_id(2, 0)},
                                       {pin_id(2, 34), pin_id(2, 2)},
                                       {pin_id(1, 32), pin_id(2, 3)},
                                       {pin_id(3, 1), pin_id(1, 0)}};
    EXPECT_EQ(layout_edges(wires), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {3, 1}}));
}
