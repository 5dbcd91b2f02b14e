#pragma once
// Where the canvas placed nodes and pins (graph units), as its reports say, and the logic's copy
// of the view. The canvas keeps both up to date through the handlers below.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "node_editor/rows.h"

namespace nv::node_editor {

struct NodeRect {
    std::int32_t id = 0;
    float x = 0, y = 0, width = 0, height = 0;
};

struct PinGeometry {
    std::int32_t pin = 0;
    std::int32_t node = 0;
    std::int32_t side = 0;
    float x = 0, y = 0;
    bool hittable = true;
};

struct PinPoint {
    std::int32_t node = 0;
    float x = 0, y = 0;
};

struct CanvasGeometry {
    std::unordered_map<std::int32_t, NodeRect> node_rects;
    std::unordered_map<std::int32_t, PinPoint> pin_points;
    std::unordered_set<std::int32_t> excluded_pins;
    // The rows a wire end falls back on where no pin reported itself: the canvas builds a card's
    // pins only while the card is near the view, and never builds hidden ones.
    const NodeModel* nodes = nullptr;
};

struct GraphViewState {
    float zoom = 1.0f;
    float pan_x = 0.0f;
    float pan_y = 0.0f;
    float wire_bend = 50.0f;
    float grid_size = 24.0f;
};

void node_editor_report_node_rect(CanvasGeometry& g, const NodeRect& rect);
void node_editor_report_pin(CanvasGeometry& g, const PinGeometry& pin);
void node_editor_forget_node(CanvasGeometry& g, std::int32_t node_id);
// Drops the pin from the table and from the excluded pins.
void forget_pin_geometry(CanvasGeometry& g, std::int32_t pin);
void node_editor_forget_pin(CanvasGeometry& g, std::int32_t pin);
void node_editor_clear_geometry(CanvasGeometry& g);

void node_editor_set_view_style(GraphViewState& view, float grid_size, float wire_bend);
// Stored only when the zoom is finite and above 0 and both pans are finite; else nothing changes.
void node_editor_set_view(GraphViewState& view, float zoom, float pan_x, float pan_y);

}  // namespace nv::node_editor
