#include "node_editor/hit_tests.h"

#include <gtest/gtest.h>

#include "node_editor/view_paths.h"

using namespace nv::node_editor;

namespace {

// Two nodes side by side with pins on their facing edges; horizontal wires at y = 50 and y = 70.
struct Canvas {
    CanvasGeometry geometry;
    WireModel wires;
    NodeModel nodes;
    GraphViewState view;
    Canvas() {
        node_editor_report_node_rect(geometry, {1, 0, 0, 100, 100});
        node_editor_report_node_rect(geometry, {2, 300, 0, 100, 100});
        node_editor_report_node_rect(geometry, {3, 0, 200, 50, 50});
        for (auto [pin, node, x, y] : std::vector<std::tuple<int, int, float, float>>{
                 {64 + 34, 1, 100, 50}, {64 + 35, 1, 100, 70}, {128 + 2, 2, 0, 50}, {128 + 3, 2, 0, 70}})
            node_editor_report_pin(geometry, {pin, node, 1, x, y, true});
        view.wire_bend = 0;  // straight wires make the distances plain
        for (int id : {1, 2, 3}) nodes.append(NodeRow{.id = id});
    }
    void wire(std::int32_t id, std::int32_t from, std::int32_t to, float width = 1.75f) {
        wires.append(WireRow{.id = id, .from_pin = from, .to_pin = to, .width = width});
    }
};

}  // namespace

TEST(NodeEditorHitTests, WireAt) {
    struct Case {
        const char* what;
        float zoom, x, y;
        bool thin_first;
        std::int32_t want;
    };
    const std::vector<Case> cases{
        {"on the first wire", 1, 200, 50, false, 1},
        {"on the second wire", 1, 200, 70, false, 2},
        {"midway: the earlier wire wins", 0.5f, 200, 60, false, 1},
        {"six pixels are not below six", 1, 200, 44, false, -1},
        {"zoom 2: 2.9 units hit", 2, 200, 47.1f, false, 1},
        {"zoom 2: 3.1 units miss", 2, 200, 46.9f, false, -1},
        {"zoom 0.01 counts as 0.05: 119 units hit", 0.01f, 200, 50 - 119, false, 1},
        {"zoom 0.01 counts as 0.05: 121 units miss", 0.01f, 200, 50 - 121, false, -1},
        {"a thin wire is never hit", 0.25f, 200, 50, true, 2},
        {"far from everything", 1, 200, 500, false, -1},
    };
    for (const Case& c : cases) {
        Canvas k;
        k.view.zoom = c.zoom;
        k.wire(1, 64 + 34, 128 + 2, c.thin_first ? 1.0f : 1.75f);
        k.wire(2, 64 + 35, 128 + 3);
        k.wire(3, 64 + 40, 128 + 9);  // pins never reported: no curve
        EXPECT_EQ(wire_at(k.wires, k.geometry, k.view, c.x, c.y), c.want) << c.what;
    }
}

TEST(NodeEditorHitTests, PinNear) {
    struct Case {
        const char* what;
        float x, y, radius;
        std::vector<std::int32_t> excluded;
        std::int32_t want;
    };
    const std::vector<Case> cases{
        {"nearest pin", 102, 52, 10, {}, 64 + 34},
        {"exactly on the circle", 110, 50, 10, {}, 64 + 34},
        {"just outside", 110.01f, 50, 10, {}, 0},
        {"equal distance: the smaller id", 100, 60, 10, {}, 64 + 34},
        {"an excluded pin is never found", 100, 50, 10, {64 + 34}, 0},
        {"the other one when in reach", 100, 60, 10, {64 + 34}, 64 + 35},
    };
    for (const Case& c : cases) {
        Canvas k;
        for (std::int32_t pin : c.excluded) node_editor_report_pin(k.geometry, {pin, 1, 1, 100, 50, false});
        EXPECT_EQ(node_editor_pin_near(k.geometry, c.x, c.y, c.radius), c.want) << c.what;
    }
}

TEST(NodeEditorHitTests, BandSelection) {
    struct Case {
        const char* what;
        float x, y, w, h;
        bool additive;
        std::vector<bool> nodes;  // selected after, per node
        bool wire;
    };
    const std::vector<Case> cases{
        {"over nodes 1 and 2, not additive", -10, -10, 400, 50, false, {true, true, false}, false},
        {"over nodes 1 and 2, additive", -10, -10, 400, 50, true, {true, true, true}, true},
        {"touching an edge only", 100, 100, 200, 100, false, {false, false, false}, false},
        {"over empty space", 500, 500, 10, 10, false, {false, false, false}, false},
        {"one pixel into node 3", 49, 249, 10, 10, false, {false, false, true}, false},
    };
    for (const Case& c : cases) {
        Canvas k;
        k.wire(1, 64 + 34, 128 + 2);
        NodeRow third = *k.nodes.row(2);
        third.selected = true;
        k.nodes.set_row(2, third);
        WireRow w = *k.wires.row(0);
        w.selected = true;
        k.wires.set_row(0, w);
        int changes = 0;
        k.nodes.observe({.row_changed = [&](std::size_t) { ++changes; }});
        node_editor_select_in_rect(k.nodes, k.wires, k.geometry, c.x, c.y, c.w, c.h, c.additive);
        std::vector<bool> got;
        int differing = 0;
        for (std::size_t i = 0; i < 3; ++i) got.push_back(k.nodes.rows()[i].selected);
        for (std::size_t i = 0; i < 3; ++i) differing += got[i] != (i == 2);
        EXPECT_EQ(got, c.nodes) << c.what;
        EXPECT_EQ(k.wires.rows()[0].selected, c.wire) << c.what;
        EXPECT_EQ(changes, differing) << c.what << ": only rows whose flag changes are written";
    }
}
