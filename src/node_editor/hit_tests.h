#pragma once
// What lies under the pointer: the wire a click selects, the pin a dragged wire snaps onto, and
// the nodes a rubber band covers. Nothing here touches the script or the history.
#include <cstdint>

#include "node_editor/canvas_geometry.h"
#include "node_editor/rows.h"

namespace nv::node_editor {

inline constexpr float WIRE_HIT_PIXELS = 6.0f;
inline constexpr float HIT_ZOOM_FLOOR = 0.05f;
inline constexpr int WIRE_CURVE_SAMPLES = 32;

// The nearest hittable wire closer than six screen pixels, or -1.
std::int32_t wire_at(const WireModel& wires, const CanvasGeometry& geometry, const GraphViewState& view, float x,
                     float y);
// The nearest hittable pin within the radius (the circle included), or 0.
std::int32_t node_editor_pin_near(const CanvasGeometry& geometry, float x, float y, float radius);
void node_editor_select_in_rect(NodeModel& nodes, WireModel& wires, const CanvasGeometry& geometry, float x, float y,
                                float width, float height, bool additive);

}  // namespace nv::node_editor
