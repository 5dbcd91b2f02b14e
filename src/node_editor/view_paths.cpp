#include "node_editor/view_paths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <variant>

#include "visual/graph.h"

namespace nv::node_editor {

namespace {

constexpr float STRAIGHT_WIRE_SQUARED = 400.0f;
constexpr float STRAIGHT_WIRE = 20.0f;
constexpr float CURVE_RAMP = 60.0f;
constexpr float FIT_MARGIN = 40.0f;
// Fitting zooms out only as far as a card's smallest texts (10 px: its comment line, a "◀ name"
// link) still draw at 10 px, a size read at a glance; a graph larger than that pans instead. It
// zooms in no further than 1.5, so a small graph opens larger than drawn but does not fill the
// canvas: a single card, which would fit far larger, always opens at 1.5.
constexpr float FIT_ZOOM_MIN = 1.0f;
constexpr float FIT_ZOOM_MAX = 1.5f;
constexpr std::size_t GRID_RESERVE = 10000;
// Canvas pixels kept between a card brought into view and the canvas's edge.
constexpr float REVEAL_MARGIN = 20.0f;

void append_number(std::string& out, float v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc{}) {
        out += "0";
        return;
    }
    out.append(buf, end);
}

void append_tokens(std::string& out, std::initializer_list<std::variant<const char*, float>> tokens) {
    for (const auto& t : tokens) {
        if (!out.empty()) out += ' ';
        if (std::holds_alternative<const char*>(t))
            out += std::get<const char*>(t);
        else
            append_number(out, std::get<float>(t));
    }
}

float at_least_one(float v) { return std::isnan(v) ? 1.0f : std::max(v, 1.0f); }

// The pan along one axis that shows [start, start + length) (graph units) inside the margins,
// moving as little as it can; a span longer than the room starts at the first margin.
float reveal_pan(float pan, float start, float length, float zoom, float canvas) {
    const float lo = pan + start * zoom, hi = lo + length * zoom;
    if (length * zoom > canvas - 2 * REVEAL_MARGIN || lo < REVEAL_MARGIN) return REVEAL_MARGIN - start * zoom;
    if (hi > canvas - REVEAL_MARGIN) return pan - (hi - (canvas - REVEAL_MARGIN));
    return pan;
}

float canvas_extent(float v) {
    if (!std::isfinite(v) || v < 0.0f) return 0.0f;
    return std::min(v, MAX_GRID_CANVAS);
}

WireCurve curve_between(Point p0, Point p1, float straight, float ramp_length, float bend) {
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const float s = dx * dx + dy * dy;
    if (straight * straight > s) return {p0, p0, p1, p1};
    const float ramp = std::clamp((std::sqrt(s) - straight) / ramp_length, 0.0f, 1.0f);
    const float half = std::fabs(dx) * 0.5f;
    const float reach = std::isnan(half) ? bend : std::max(bend, half);
    float k = ramp * reach;
    if (dx < 0) k = -k;
    return {p0, {p0.x + k, p0.y}, {p1.x - k, p1.y}, p1};
}

}  // namespace

std::string path_number(float v) {
    std::string out;
    append_number(out, v);
    return out;
}

void fit_graph_to_view(ScriptEditorPort& window, const NodeModel& nodes) {
    constexpr float big = std::numeric_limits<float>::max();
    float min_x = big, min_y = big, max_x = -big, max_y = -big;
    for (const NodeRow& r : nodes.rows()) {
        min_x = std::min(min_x, r.x);
        min_y = std::min(min_y, r.y);
        max_x = std::max(max_x, r.x + r.width);
        max_y = std::max(max_y, r.y + r.height);
    }
    if (min_x >= max_x) return;
    const float w = at_least_one(window.canvas_width()), h = at_least_one(window.canvas_height());
    const float bw = (max_x - min_x) + 2 * FIT_MARGIN, bh = (max_y - min_y) + 2 * FIT_MARGIN;
    const float zx = w / bw, zy = h / bh;
    float z = std::isnan(zx) ? zy : std::isnan(zy) ? zx : std::min(zx, zy);
    z = std::max(z, FIT_ZOOM_MIN);
    z = std::min(z, FIT_ZOOM_MAX);
    ViewTransform view;
    view.zoom = z;
    view.pan_x = std::max(w - bw * z, 0.0f) * 0.5f - (min_x - FIT_MARGIN) * z;
    view.pan_y = std::max(h - bh * z, 0.0f) * 0.5f - (min_y - FIT_MARGIN) * z;
    // A graph larger than the canvas shows from its top-left corner, moved as little as shows the
    // first card, where the script starts, whole.
    const NodeRow& first = nodes.rows().front();
    view.pan_x = reveal_pan(view.pan_x, first.x, first.width, z, w);
    view.pan_y = reveal_pan(view.pan_y, first.y, first.height, z, h);
    window.set_view(view);
}

void reveal_in_view(ScriptEditorPort& window, float x, float y, float width, float height) {
    const ViewTransform view = window.view();
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
          std::isfinite(view.zoom) && view.zoom > 0 && std::isfinite(view.pan_x) && std::isfinite(view.pan_y)))
        return;
    const float w = at_least_one(window.canvas_width()), h = at_least_one(window.canvas_height());
    const ViewTransform moved{view.zoom, reveal_pan(view.pan_x, x, width, view.zoom, w),
                              reveal_pan(view.pan_y, y, height, view.zoom, h)};
    if (moved.pan_x != view.pan_x || moved.pan_y != view.pan_y) window.set_view(moved);
}

std::string grid_path(const GraphViewState& view, float width, float height) {
    const float d = view.zoom * view.grid_size;
    if (!(d >= MIN_GRID_SPACING)) return {};
    const float w = canvas_extent(width), h = canvas_extent(height);
    float x0 = std::fmod(view.pan_x, d), y0 = std::fmod(view.pan_y, d);
    if (x0 < 0) x0 += std::fabs(d);
    if (y0 < 0) y0 += std::fabs(d);
    std::string out;
    out.reserve(GRID_RESERVE);
    for (float x = x0; x < w + d; x += d) append_tokens(out, {"M", x, "0", "L", x, h});
    for (float y = y0; y < h + d; y += d) append_tokens(out, {"M", "0", y, "L", w, y});
    return out;
}

void node_editor_on_view_changed(ScriptEditorPort& window, const GraphViewState& view) {
    window.set_grid_path_data(grid_path(view, window.canvas_width(), window.canvas_height()));
}

std::string wire_path(const WireCurve& c, Point o) {
    std::string out;
    const bool straight = c.c1 == c.p0 && c.c2 == c.p1;
    if (straight) {
        append_tokens(out, {"M", c.p0.x - o.x, c.p0.y - o.y, "L", c.p1.x - o.x, c.p1.y - o.y});
    } else {
        append_tokens(out, {"M", c.p0.x - o.x, c.p0.y - o.y, "C", c.c1.x - o.x, c.c1.y - o.y, c.c2.x - o.x,
                            c.c2.y - o.y, c.p1.x - o.x, c.p1.y - o.y});
    }
    return out;
}

std::optional<Point> placed_pin_anchor(const NodeRow& node, float card_width, std::int32_t pin) {
    namespace v = visual;
    if (pin <= 0 || static_cast<std::int32_t>(v::pin_node(static_cast<v::PinId>(pin))) != node.id) return std::nullopt;
    const auto slot = static_cast<std::int32_t>(v::pin_slot(static_cast<v::PinId>(pin)));
    const bool compact = node.is_operator;
    const float input_x = (compact ? 0.0f : 5.0f) + 7.0f;
    const float output_x = card_width - 14.0f - (compact ? 0.0f : 5.0f) + 7.0f;
    const float rows_top = node.comment_summary.empty() ? 0.0f : 16.0f;
    const auto rows = static_cast<std::int32_t>(node.values ? node.values->count() : 0);
    // Rows step 20 px below the band (a compact card's lines 22 px from its top); a pin sits 3 px
    // (a compact line's 2 px) into its row and its centre 7 px further.
    auto row_centre = [&](std::int32_t i) { return rows_top + 30.0f + 20.0f * static_cast<float>(i) + 10.0f; };
    if (slot == static_cast<std::int32_t>(v::PIN_FLOW_IN)) return node.has_flow_in ? std::optional<Point>{{input_x, 13.0f}} : std::nullopt;
    if (slot == static_cast<std::int32_t>(v::PIN_FLOW_OUT)) return node.has_flow_out ? std::optional<Point>{{output_x, 13.0f}} : std::nullopt;
    if (slot == static_cast<std::int32_t>(v::PIN_VALUE_OUT)) {
        if (!node.has_value_out) return std::nullopt;
        return Point{output_x, compact ? node.height * 0.5f : 13.0f};
    }
    if (slot >= static_cast<std::int32_t>(v::PIN_FIRST_OUTPUT)) {
        const std::int32_t i = slot - static_cast<std::int32_t>(v::PIN_FIRST_OUTPUT);
        return i < rows ? std::optional<Point>{{output_x, row_centre(i)}} : std::nullopt;
    }
    const std::int32_t i = slot - static_cast<std::int32_t>(v::PIN_FIRST_INPUT);
    if (i >= rows) return std::nullopt;
    return Point{input_x, compact ? 22.0f * static_cast<float>(i) + 15.0f : row_centre(i)};
}

std::optional<Point> pin_anchor(const CanvasGeometry& geometry, std::int32_t pin) {
    if (auto p = geometry.pin_points.find(pin); p != geometry.pin_points.end()) {
        auto r = geometry.node_rects.find(p->second.node);
        if (r == geometry.node_rects.end()) return std::nullopt;
        return Point{r->second.x + p->second.x, r->second.y + p->second.y};
    }
    if (!geometry.nodes || pin <= 0) return std::nullopt;
    const auto id = static_cast<std::int32_t>(visual::pin_node(static_cast<visual::PinId>(pin)));
    const auto& rows = geometry.nodes->rows();
    const auto node = std::find_if(rows.begin(), rows.end(), [id](const NodeRow& n) { return n.id == id; });
    if (node == rows.end()) return std::nullopt;
    // The card reports where it stands (a drag included) even while its pins are not built.
    const auto r = geometry.node_rects.find(id);
    const NodeRect rect = r != geometry.node_rects.end() ? r->second : NodeRect{id, node->x, node->y, node->width, node->height};
    const auto local = placed_pin_anchor(*node, rect.width, pin);
    if (!local) return std::nullopt;
    return Point{rect.x + local->x, rect.y + local->y};
}

std::optional<WireCurve> wire_curve(const CanvasGeometry& geometry, std::int32_t from_pin, std::int32_t to_pin,
                                    float bend) {
    auto p0 = pin_anchor(geometry, from_pin);
    auto p1 = pin_anchor(geometry, to_pin);
    if (!p0 || !p1) return std::nullopt;
    return curve_between(*p0, *p1, STRAIGHT_WIRE, CURVE_RAMP, bend);
}

WireShape node_editor_wire_shape(const CanvasGeometry& geometry, const GraphViewState& view, std::int32_t from_pin,
                                 std::int32_t to_pin) {
    auto curve = wire_curve(geometry, from_pin, to_pin, view.wire_bend);
    if (!curve) return {};
    constexpr float inf = std::numeric_limits<float>::infinity();
    Point lo{inf, inf}, hi{-inf, -inf};
    for (const Point& p : {curve->p0, curve->c1, curve->c2, curve->p1}) {
        if (!std::isnan(p.x)) lo.x = std::min(lo.x, p.x), hi.x = std::max(hi.x, p.x);
        if (!std::isnan(p.y)) lo.y = std::min(lo.y, p.y), hi.y = std::max(hi.y, p.y);
    }
    return {wire_path(*curve, lo), lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

std::string node_editor_wire_path(const WireEnds& e) {
    const float t = STRAIGHT_WIRE * e.zoom;
    return wire_path(curve_between({e.x0, e.y0}, {e.x1, e.y1}, t, 3 * t, e.zoom * e.bend), {0, 0});
}

}  // namespace nv::node_editor
