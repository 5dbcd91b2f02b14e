#include "node_editor/canvas_geometry.h"

#include <cmath>
#include <vector>

namespace nv::node_editor {

void node_editor_report_node_rect(CanvasGeometry& g, const NodeRect& rect) { g.node_rects[rect.id] = rect; }

void node_editor_report_pin(CanvasGeometry& g, const PinGeometry& pin) {
    g.pin_points[pin.pin] = {pin.node, pin.x, pin.y};
    if (pin.hittable)
        g.excluded_pins.erase(pin.pin);
    else
        g.excluded_pins.insert(pin.pin);
}

void forget_pin_geometry(CanvasGeometry& g, std::int32_t pin) {
    g.excluded_pins.erase(pin);
    g.pin_points.erase(pin);
}

void node_editor_forget_pin(CanvasGeometry& g, std::int32_t pin) { forget_pin_geometry(g, pin); }

void node_editor_forget_node(CanvasGeometry& g, std::int32_t node_id) {
    g.node_rects.erase(node_id);
    std::vector<std::int32_t> pins;
    for (const auto& [pin, point] : g.pin_points)
        if (point.node == node_id) pins.push_back(pin);
    for (std::int32_t pin : pins) forget_pin_geometry(g, pin);
}

void node_editor_clear_geometry(CanvasGeometry& g) {
    g.node_rects.clear();
    g.pin_points.clear();
    g.excluded_pins.clear();
}

void node_editor_set_view_style(GraphViewState& view, float grid_size, float wire_bend) {
    view.grid_size = grid_size;
    view.wire_bend = wire_bend;
}

void node_editor_set_view(GraphViewState& view, float zoom, float pan_x, float pan_y) {
    if (!(std::isfinite(zoom) && zoom > 0.0f && std::isfinite(pan_x) && std::isfinite(pan_y))) return;
    view.zoom = zoom;
    view.pan_x = pan_x;
    view.pan_y = pan_y;
}

}  // namespace nv::node_editor
