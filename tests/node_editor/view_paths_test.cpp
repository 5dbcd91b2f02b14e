// Path texts of grid and wires, fitting the view, the selection rule and the canvas's geometry
// reports, with the examples the view's behaviour is defined by.
#include "node_editor/view_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "node_editor/fake_port.h"
#include "node_editor/selection.h"

using namespace nv::node_editor;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

GraphViewState view_at(float zoom, float pan_x, float pan_y, float grid = 24) {
    GraphViewState v;
    v.zoom = zoom, v.pan_x = pan_x, v.pan_y = pan_y, v.grid_size = grid;
    return v;
}

// Two nodes with one pin each, so a wire runs from (ax, ay) to (bx, by).
CanvasGeometry two_pins(float ax, float ay, float bx, float by) {
    CanvasGeometry g;
    node_editor_report_node_rect(g, {1, ax - 5, ay - 5, 100, 50});
    node_editor_report_node_rect(g, {2, bx - 5, by - 5, 100, 50});
    node_editor_report_pin(g, {65, 1, 2, 5, 5, true});
    node_editor_report_pin(g, {128, 2, 1, 5, 5, true});
    return g;
}

}  // namespace

TEST(NodeEditorViewPaths, NumbersAreShortestFixedDecimals) {
    const std::pair<float, const char*> cases[] = {{24.0f, "24"},        {0.5f, "0.5"}, {-12.25f, "-12.25"},
                                                   {1e-7f, "0.0000001"}, {-0.0f, "-0"}, {0.1f, "0.1"}};
    for (auto [v, text] : cases) EXPECT_EQ(path_number(v), text);
}

TEST(NodeEditorViewPaths, GridLines) {
    EXPECT_EQ(grid_path(view_at(1, 0, 0), 50, 30),
              "M 0 0 L 0 30 M 24 0 L 24 30 M 48 0 L 48 30 M 72 0 L 72 30 M 0 0 L 50 0 M 0 24 L 50 24 M 0 48 L 50 48");
    const std::string shifted = grid_path(view_at(1, -10, 30), 50, 30);
    EXPECT_TRUE(shifted.starts_with("M 14 0 L 14 30")) << shifted;
    EXPECT_NE(shifted.find("M 0 6 L 50 6"), std::string::npos) << shifted;
    EXPECT_EQ(grid_path(view_at(0.1f, 0, 0), 50, 30), "") << "spacing 2.4 draws no grid";
    EXPECT_EQ(grid_path(view_at(1, 0, 0, 0), 50, 30), "");
    EXPECT_EQ(grid_path(view_at(nan_f, 0, 0), 50, 30), "");
    // Sizes that are not finite count as 0; huge ones stop at 100,000 px.
    EXPECT_EQ(grid_path(view_at(1, 0, 0), nan_f, inf_f), "M 0 0 L 0 0 M 0 0 L 0 0");
    const std::string huge = grid_path(view_at(1, 0, 0, 4), 3.0e38f, 10);
    EXPECT_LT(huge.size(), 2'000'000u);
    EXPECT_NE(huge.find("L 100000 0"), std::string::npos);

    test::FakePort w;
    w.width = 50, w.height = 30;
    node_editor_on_view_changed(w, view_at(1, 0, 0));
    EXPECT_EQ(w.grid, grid_path(view_at(1, 0, 0), 50, 30));
}

TEST(NodeEditorViewPaths, WireCurvesAndTheirTexts) {
    WireCurve c{{10, 20}, {40, 20}, {70, 60}, {100, 60}};
    EXPECT_EQ(wire_path(c, {10, 20}), "M 0 0 C 30 0 60 40 90 40");
    c.c1 = c.p0, c.c2 = c.p1;
    EXPECT_EQ(wire_path(c, {10, 20}), "M 0 0 L 90 40");

    struct Case {
        float bx, by;
        Point c1, c2;
    };
    const Case cases[] = {
        {10, 10, {0, 0}, {10, 10}},      // s = 200 < 400: straight
        {200, 50, {100, 0}, {100, 50}},  // ramp 1, reach 100
        {50, 0, {25, 0}, {25, 0}},       // ramp 0.5, reach 50
    };
    for (const Case& k : cases) {
        auto curve = wire_curve(two_pins(0, 0, k.bx, k.by), 65, 128, 50);
        ASSERT_TRUE(curve);
        EXPECT_EQ(curve->c1, k.c1) << k.bx;
        EXPECT_EQ(curve->c2, k.c2) << k.bx;
    }
    auto back = wire_curve(two_pins(200, 0, 0, 0), 65, 128, 50);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->c1, (Point{100, 0})) << "right to left";
    EXPECT_EQ(back->c2, (Point{100, 0}));
    EXPECT_FALSE(wire_curve(two_pins(0, 0, 1, 1), 65, 999, 50));

    GraphViewState view;
    const WireShape shape = node_editor_wire_shape(two_pins(0, 0, 200, 50), view, 65, 128);
    EXPECT_EQ(shape.path, "M 0 0 C 100 0 100 50 200 50");
    EXPECT_EQ(shape.width, 200);
    EXPECT_EQ(shape.height, 50);

    EXPECT_EQ(node_editor_wire_path({0, 0, 30, 0, 2, 50}), "M 0 0 L 30 0") << "30 px apart at zoom 2 is short";
    // At zoom 1 the dragged wire bends like a placed one.
    EXPECT_EQ(node_editor_wire_path({0, 0, 200, 50, 1, 50}), "M 0 0 C 100 0 100 50 200 50");
}

TEST(NodeEditorViewPaths, GeometryReportsAndViewChanges) {
    CanvasGeometry g;
    node_editor_report_pin(g, {200, 3, 1, 0, 0, false});
    node_editor_report_pin(g, {200, 3, 1, 0, 0, true});
    EXPECT_TRUE(g.pin_points.contains(200));
    EXPECT_FALSE(g.excluded_pins.contains(200));

    node_editor_report_node_rect(g, {3, 0, 0, 10, 10});
    node_editor_report_node_rect(g, {4, 0, 0, 10, 10});
    node_editor_report_pin(g, {201, 3, 2, 0, 0, false});
    node_editor_report_pin(g, {260, 4, 1, 0, 0, false});
    node_editor_forget_node(g, 3);
    EXPECT_FALSE(g.node_rects.contains(3));
    EXPECT_FALSE(g.pin_points.contains(200) || g.pin_points.contains(201) || g.excluded_pins.contains(201));
    EXPECT_TRUE(g.node_rects.contains(4) && g.pin_points.contains(260) && g.excluded_pins.contains(260));
    node_editor_forget_pin(g, 999);
    node_editor_forget_pin(g, 260);
    EXPECT_TRUE(g.pin_points.empty() && g.excluded_pins.empty());

    CanvasGeometry wired = two_pins(0, 0, 200, 50);
    node_editor_clear_geometry(wired);
    EXPECT_EQ(node_editor_wire_shape(wired, GraphViewState{}, 65, 128).path, "");

    GraphViewState v;
    for (auto [z, x, y] : {std::tuple{0.0f, 10.0f, 10.0f}, std::tuple{-1.0f, 0.0f, 0.0f}, std::tuple{nan_f, 0.0f, 0.0f},
                           std::tuple{1.0f, inf_f, 0.0f}})
        node_editor_set_view(v, z, x, y);
    EXPECT_EQ(v.zoom, 1.0f);
    EXPECT_EQ(v.pan_x, 0.0f);
    node_editor_set_view(v, 0.5f, -30, 12);
    EXPECT_EQ(v.zoom, 0.5f);
    EXPECT_EQ(v.pan_x, -30.0f);
    EXPECT_EQ(v.pan_y, 12.0f);
    node_editor_set_view_style(v, 0, -3);
    EXPECT_EQ(v.grid_size, 0.0f);
    EXPECT_EQ(v.wire_bend, -3.0f);
}

TEST(NodeEditorViewPaths, FittingTheGraph) {
    test::FakePort w;
    NodeRow r;
    r.x = 100, r.y = 100, r.width = 200, r.height = 100;
    NodeModel one({r});
    // One card would fit at 3.33: the fit stops at 1.5, centred.
    fit_graph_to_view(w, one);
    EXPECT_FLOAT_EQ(w.current_view.zoom, 1.5f);
    EXPECT_FLOAT_EQ(w.current_view.pan_x, 200);
    EXPECT_FLOAT_EQ(w.current_view.pan_y, 75);

    // Larger than the canvas at zoom 1: no further out, where card texts stay readable. It shows
    // from its top-left corner, 40 units in, across and centred down; its first card, wider
    // than the canvas, from that card's left edge 20 px in.
    NodeRow wide = r;
    wide.x = 1000, wide.width = 6000;
    fit_graph_to_view(w, NodeModel({wide}));
    EXPECT_FLOAT_EQ(w.current_view.zoom, 1.0f);
    EXPECT_FLOAT_EQ(w.current_view.pan_x, 20 - 1000);
    EXPECT_FLOAT_EQ(w.current_view.pan_y, (600 - 180) * 0.5f - 60);
    NodeRow tall = r;
    tall.height = 2000;
    fit_graph_to_view(w, NodeModel({tall, wide}));
    EXPECT_FLOAT_EQ(w.current_view.zoom, 1.0f);
    EXPECT_FLOAT_EQ(w.current_view.pan_x, -60);
    EXPECT_FLOAT_EQ(w.current_view.pan_y, 20 - 100);
    NodeRow small = r;
    small.height = 30;
    fit_graph_to_view(w, NodeModel({small, tall, wide}));
    EXPECT_FLOAT_EQ(w.current_view.pan_y, -60);
    // The first card, where the script starts, far down: the view moves down until it shows whole.
    NodeRow low = r;
    low.y = 1500;
    fit_graph_to_view(w, NodeModel({low, tall, wide}));
    EXPECT_FLOAT_EQ(w.current_view.zoom, 1.0f);
    EXPECT_FLOAT_EQ(w.current_view.pan_x, -60);
    EXPECT_FLOAT_EQ(w.current_view.pan_y, -(1500 + 100 - 580));

    w.current_view = {};
    fit_graph_to_view(w, NodeModel());
    NodeRow flat = r;
    flat.width = 0;
    fit_graph_to_view(w, NodeModel({flat}));
    EXPECT_EQ(w.current_view.zoom, 1.0f) << "no rows, or no width: nothing changes";

    // A NaN corner never replaces a number; a NaN canvas counts as 1 pixel.
    NodeRow broken = r;
    broken.x = nan_f;
    w.width = nan_f;
    fit_graph_to_view(w, NodeModel({r, broken}));
    EXPECT_FLOAT_EQ(w.current_view.zoom, 1.0f);
}

// A card 200 x 100 on a 1000 x 600 canvas: the view pans at its zoom by the least that shows the
// card 20 px inside the edges.
TEST(NodeEditorViewPaths, RevealingACard) {
    struct Case {
        const char* name;
        float zoom, pan_x, pan_y, x, y, width, height;
        float expected_x, expected_y;
    };
    const Case cases[] = {
        {"in view: stays", 1, 0, 0, 100, 100, 200, 100, 0, 0},
        {"past the right edge", 1, 0, 0, 950, 100, 200, 100, -(950 + 200 - 980), 0},
        {"past the bottom at zoom 2", 2, 0, 0, 100, 250, 200, 100, 0, -(2 * 350 - 580)},
        {"left of and above the view", 1, 0, 0, -300, -50, 200, 100, 320, 70},
        {"panned away", 1.5, -3000, 400, 100, 100, 200, 100, 20 - 150, 400 - (400 + 300 - 580)},
        {"wider than the canvas: its left edge", 1, 0, 0, 500, 100, 1200, 100, -480, 0},
        {"NaN: nothing", 1, 5, 6, nan_f, 100, 200, 100, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakePort w;
        w.current_view = {c.zoom, c.pan_x, c.pan_y};
        reveal_in_view(w, c.x, c.y, c.width, c.height);
        EXPECT_FLOAT_EQ(w.current_view.zoom, c.zoom);
        EXPECT_FLOAT_EQ(w.current_view.pan_x, c.expected_x);
        EXPECT_FLOAT_EQ(w.current_view.pan_y, c.expected_y);
    }
}

TEST(NodeEditorViewPaths, SelectionByClicks) {
    using V = std::vector<std::int32_t>;
    EXPECT_EQ(update_selection({3, 5}, 5, true), (V{3}));
    EXPECT_EQ(update_selection({3, 5}, 7, true), (V{3, 5, 7}));
    EXPECT_EQ(update_selection({3, 5}, 5, false), (V{5}));
    EXPECT_EQ(update_selection({5}, 5, true), (V{}));

    NodeRow a, b;
    a.id = 1, b.id = 2;
    NodeModel nodes({a, b});
    WireRow w1;
    w1.id = 1;
    WireModel wires({w1});
    int writes = 0;
    nodes.observe({[&](std::size_t) { ++writes; }, nullptr, nullptr});
    wires.observe({[&](std::size_t) { ++writes; }, nullptr, nullptr});

    node_editor_on_wire_selected(nodes, wires, 1, false);
    node_editor_on_node_selected(nodes, wires, 2, true);
    EXPECT_TRUE(wires.rows()[0].selected) << "additive keeps the wire";
    node_editor_on_node_selected(nodes, wires, 1, false);
    EXPECT_TRUE(nodes.rows()[0].selected);
    EXPECT_FALSE(nodes.rows()[1].selected);
    EXPECT_FALSE(wires.rows()[0].selected);
    writes = 0;
    node_editor_on_node_selected(nodes, wires, 1, false);
    EXPECT_EQ(writes, 0) << "rows that already match are not written";
    node_editor_on_node_selected(nodes, wires, 99, false);
    EXPECT_FALSE(nodes.rows()[0].selected) << "an unknown id deselects";
    node_editor_on_wire_selected(nodes, wires, 1, false);
    node_editor_clear_selection(nodes, wires);
    EXPECT_FALSE(wires.rows()[0].selected);
}

// Pins the canvas has not built (a hidden row pin, every pin of a card out of view) still end
// their wires where the card would put them: the places the card's pins report when built.
TEST(NodeEditorViewPaths, UnbuiltPinsEndWiresWhereTheirCardPlacesThem) {
    auto rows = [](int n, bool compact, const char* detail) {
        NodeRow r;
        r.id = 3, r.x = 20, r.y = 200, r.width = compact ? 120 : 160, r.height = compact ? 40 : 56;
        r.is_operator = compact, r.comment_summary = detail;
        r.has_flow_in = !compact, r.has_value_out = true;
        std::vector<ValueRow> values(static_cast<std::size_t>(n));
        r.values = std::make_shared<ValueModel>(std::move(values));
        return r;
    };
    struct Case {
        const char* what;
        NodeRow node;
        std::int32_t pin;
        std::optional<Point> want;  // card coordinates
    };
    const Case cases[] = {
        {"flow input", rows(2, false, ""), 192, Point{12, 13}},
        {"no flow output", rows(2, false, ""), 193, std::nullopt},
        {"value output", rows(2, false, ""), 224, Point{148, 13}},
        {"second row's input", rows(2, false, ""), 195, Point{12, 60}},
        {"second row's output", rows(2, false, ""), 227, Point{148, 60}},
        {"a detail line moves rows 16 px", rows(2, false, "-- note"), 195, Point{12, 76}},
        {"past the last row", rows(2, false, ""), 196, std::nullopt},
        {"compact value output, half its height", rows(3, true, ""), 224, Point{113, 20}},
        {"compact third line's input", rows(3, true, ""), 196, Point{7, 59}},
        {"compact row output", rows(3, true, ""), 228, Point{113, 80}},
        {"another node's pin", rows(2, false, ""), 4 * 64 + 2, std::nullopt},
    };
    for (const Case& k : cases) {
        NodeModel nodes({k.node});
        CanvasGeometry g;
        g.nodes = &nodes;
        const auto at = pin_anchor(g, k.pin);
        ASSERT_EQ(at.has_value(), k.want.has_value()) << k.what;
        if (at) {
            EXPECT_EQ(*at, (Point{20 + k.want->x, 200 + k.want->y})) << k.what;
        }
    }

    // The card's reported rectangle (where a drag has it, how wide its links make it) moves the
    // place; a reported pin wins over the placed one.
    NodeModel nodes({rows(2, false, "")});
    CanvasGeometry g;
    g.nodes = &nodes;
    node_editor_report_node_rect(g, {3, 70, 230, 200, 56});
    EXPECT_EQ(pin_anchor(g, 227), (Point{70 + 188, 230 + 60}));
    node_editor_report_pin(g, {227, 3, 2, 150, 61, true});
    EXPECT_EQ(pin_anchor(g, 227), (Point{70 + 150, 230 + 61}));
    node_editor_forget_pin(g, 227);
    EXPECT_EQ(pin_anchor(g, 227), (Point{70 + 188, 230 + 60}));
}
