#include "node_editor/hit_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "node_editor/view_paths.h"

namespace nv::node_editor {

namespace {

constexpr float DEGENERATE_SEGMENT = 1.1920929e-7f;

Point bezier(const WireCurve& c, float t) {
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
    return {a * c.p0.x + b * c.c1.x + d * c.c2.x + e * c.p1.x, a * c.p0.y + b * c.c1.y + d * c.c2.y + e * c.p1.y};
}

float segment_distance(Point p, Point a, Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    if (len2 < DEGENERATE_SEGMENT) return std::hypot(p.x - a.x, p.y - a.y);
    const float u = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
    return std::hypot(p.x - (a.x + u * dx), p.y - (a.y + u * dy));
}

}  // namespace

std::int32_t wire_at(const WireModel& wires, const CanvasGeometry& geometry, const GraphViewState& view, float x,
                     float y) {
    const float threshold = WIRE_HIT_PIXELS / std::max(view.zoom, HIT_ZOOM_FLOOR);
    const Point p{x, y};
    std::int32_t best = -1;
    float best_distance = std::numeric_limits<float>::infinity();
    for (const WireRow& w : wires.rows()) {
        if (w.width == 1.0f) continue;
        const auto curve = wire_curve(geometry, w.from_pin, w.to_pin, view.wire_bend);
        if (!curve) continue;
        float distance = std::numeric_limits<float>::infinity();
        Point prev = curve->p0;
        for (int k = 1; k <= WIRE_CURVE_SAMPLES; ++k) {
            const Point next = bezier(*curve, static_cast<float>(k) / WIRE_CURVE_SAMPLES);
            distance = std::min(distance, segment_distance(p, prev, next));
            prev = next;
        }
        if (distance < threshold && distance < best_distance) {
            best_distance = distance;
            best = w.id;
        }
    }
    return best;
}

std::int32_t node_editor_pin_near(const CanvasGeometry& geometry, float x, float y, float radius) {
    std::int32_t best = 0;
    float best_d2 = std::numeric_limits<float>::infinity();
    const float r2 = radius * radius;
    for (const auto& [pin, point] : geometry.pin_points) {
        if (geometry.excluded_pins.contains(pin)) continue;
        const auto rect = geometry.node_rects.find(point.node);
        if (rect == geometry.node_rects.end()) continue;
        const float dx = x - (rect->second.x + point.x), dy = y - (rect->second.y + point.y);
        const float d2 = dx * dx + dy * dy;
        if (!(d2 <= r2)) continue;
        if (d2 < best_d2 || (d2 == best_d2 && pin < best)) {
            best_d2 = d2;
            best = pin;
        }
    }
    return best;
}

void node_editor_select_in_rect(NodeModel& nodes, WireModel& wires, const CanvasGeometry& geometry, float x, float y,
                                float width, float height, bool additive) {
    if (!additive) {
        for (std::size_t i = 0; i < wires.count(); ++i) {
            if (!wires.rows()[i].selected) continue;
            WireRow w = wires.rows()[i];
            w.selected = false;
            wires.set_row(i, std::move(w));
        }
    }
    std::unordered_set<std::int32_t> chosen;
    for (const auto& [id, r] : geometry.node_rects)
        if (x < r.x + r.width && r.x < x + width && y < r.y + r.height && r.y < y + height) chosen.insert(id);
    if (additive)
        for (const NodeRow& n : nodes.rows())
            if (n.selected) chosen.insert(n.id);
    for (std::size_t i = 0; i < nodes.count(); ++i) {
        const bool wanted = chosen.contains(nodes.rows()[i].id);
        if (nodes.rows()[i].selected == wanted) continue;
        NodeRow n = nodes.rows()[i];
        n.selected = wanted;
        nodes.set_row(i, std::move(n));
    }
}

}  // namespace nv::node_editor
