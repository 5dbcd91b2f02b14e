#pragma once
// The canvas's path texts (background grid, wires) and fitting the view to the graph.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "node_editor/canvas_geometry.h"
#include "node_editor/rows.h"
#include "node_editor/script_editor_port.h"

namespace nv::node_editor {

struct Point {
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// A cubic Bézier wire: start, two control points, end.
struct WireCurve {
    Point p0, c1, c2, p1;
};

struct WireShape {
    std::string path;
    float x = 0, y = 0, width = 0, height = 0;
};

struct WireEnds {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, zoom = 1, bend = 50;
};

inline constexpr float MIN_GRID_SPACING = 4.0f;
// Canvas sizes past this are treated as this, so the grid loops always end.
inline constexpr float MAX_GRID_CANVAS = 100000.0f;

// The shortest decimal text that reads back as the same float, never in exponent form.
std::string path_number(float v);

// Every card in view with a 40-unit margin, centred, at the zoom that fits them kept between 1
// and 1.5: a larger graph pans from its first card instead of shrinking past readable texts, and
// a small one, a single card among them, opens at 1.5 however much room is left.
void fit_graph_to_view(ScriptEditorPort& window, const NodeModel& nodes);
// Pans the view at its zoom by the least that shows the rectangle (graph units) whole, 20 canvas
// pixels inside the edges; one larger than the canvas shows from its top-left corner.
void reveal_in_view(ScriptEditorPort& window, float x, float y, float width, float height);
std::string grid_path(const GraphViewState& view, float width, float height);
// Recomputes the grid for the window's canvas and stores it in the window.
void node_editor_on_view_changed(ScriptEditorPort& window, const GraphViewState& view);

std::string wire_path(const WireCurve& curve, Point origin);
// A pin's centre in its card's coordinates as the card lays it out, for a card `card_width` wide;
// nothing for a pin the node does not have.
std::optional<Point> placed_pin_anchor(const NodeRow& node, float card_width, std::int32_t pin);
// A pin's centre in graph units: where it reported itself, else where its card places it.
std::optional<Point> pin_anchor(const CanvasGeometry& geometry, std::int32_t pin);
std::optional<WireCurve> wire_curve(const CanvasGeometry& geometry, std::int32_t from_pin, std::int32_t to_pin,
                                    float bend);
WireShape node_editor_wire_shape(const CanvasGeometry& geometry, const GraphViewState& view, std::int32_t from_pin,
                                 std::int32_t to_pin);
// The wire that follows the pointer, in canvas pixels.
std::string node_editor_wire_path(const WireEnds& ends);

}  // namespace nv::node_editor
