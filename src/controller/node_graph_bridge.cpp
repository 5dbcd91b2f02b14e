#include "controller/node_graph_bridge.h"

namespace nv::controller {
namespace {

float f(double v) { return static_cast<float>(v); }

template <class F, class... A>
void call(const F& handler, A&&... args) {
    if (handler) handler(std::forward<A>(args)...);
}

}  // namespace

NodeGraphBridge::NodeGraphBridge(node_editor::NodeEditorHandlers handlers, QObject* parent)
    : QObject(parent),
      handlers_(std::move(handlers)),
      nodes_(handlers_.context->session.node_rows, this),
      wires_(handlers_.context->session.wire_rows, this) {}

void NodeGraphBridge::node_rect(int id, double x, double y, double width, double height) {
    call(handlers_.node_rect, node_editor::NodeRect{id, f(x), f(y), f(width), f(height)});
}
void NodeGraphBridge::pin_geometry(int pin, int node, int side, double x, double y, bool hittable) {
    call(handlers_.pin_geometry, node_editor::PinGeometry{pin, node, side, f(x), f(y), hittable});
}
void NodeGraphBridge::node_removed(int id) { call(handlers_.node_removed, id); }
void NodeGraphBridge::pin_removed(int pin) { call(handlers_.pin_removed, pin); }
void NodeGraphBridge::drag_started(int id) { call(handlers_.drag_started, id); }
void NodeGraphBridge::drag_cancelled() { call(handlers_.drag_cancelled); }
void NodeGraphBridge::drag_finished(int id, double dx, double dy) { call(handlers_.drag_finished, id, f(dx), f(dy)); }
void NodeGraphBridge::focus_graph() { call(handlers_.focus_graph); }

QVariantMap NodeGraphBridge::wire_shape(int from_pin, int to_pin) {
    node_editor::WireShape s;
    if (handlers_.wire_shape) s = handlers_.wire_shape(from_pin, to_pin);
    return {{"path", QString::fromStdString(s.path)},
            {"x", s.x},
            {"y", s.y},
            {"width", s.width},
            {"height", s.height}};
}
int NodeGraphBridge::pin_near(double x, double y, double radius) {
    return handlers_.pin_near ? handlers_.pin_near(f(x), f(y), f(radius)) : 0;
}
QString NodeGraphBridge::wire_path(double x0, double y0, double x1, double y1, double zoom, double bend) {
    if (!handlers_.wire_path) return {};
    return QString::fromStdString(handlers_.wire_path({f(x0), f(y0), f(x1), f(y1), f(zoom), f(bend)}));
}
void NodeGraphBridge::view_style(double grid_size, double wire_bend) { call(handlers_.view_style, f(grid_size), f(wire_bend)); }
void NodeGraphBridge::set_view(double zoom, double pan_x, double pan_y) { call(handlers_.set_view, f(zoom), f(pan_x), f(pan_y)); }
void NodeGraphBridge::view_changed() { call(handlers_.view_changed); }
void NodeGraphBridge::node_clicked(int id, bool additive) { call(handlers_.node_clicked, id, additive); }
void NodeGraphBridge::wire_clicked(int id, bool additive) { call(handlers_.wire_clicked, id, additive); }
void NodeGraphBridge::band_selected(double x, double y, double width, double height, bool additive) {
    call(handlers_.band_selected, f(x), f(y), f(width), f(height), additive);
}
int NodeGraphBridge::wire_at(double x, double y) { return handlers_.wire_at ? handlers_.wire_at(f(x), f(y)) : -1; }
void NodeGraphBridge::delete_selection() { call(handlers_.delete_selection); }
void NodeGraphBridge::connect_pins(int from_pin, int to_pin) { call(handlers_.connect, from_pin, to_pin); }
void NodeGraphBridge::undo() { call(handlers_.undo); }
void NodeGraphBridge::redo() { call(handlers_.redo); }
void NodeGraphBridge::fit() { call(handlers_.fit); }
// Card rows
void NodeGraphBridge::set_value_text(int node, int index, const QString& text) {
    call(handlers_.set_value_text, node, index, text.toStdString());
}
void NodeGraphBridge::set_value_name(int node, int index, const QString& text) {
    call(handlers_.set_value_name, node, index, text.toStdString());
}
void NodeGraphBridge::toggle_quote(int node, int index) { call(handlers_.toggle_quote, node, index); }
void NodeGraphBridge::toggle_loop_order(int node) { call(handlers_.toggle_loop_order, node); }
void NodeGraphBridge::add_argument(int node) { call(handlers_.add_argument, node); }
void NodeGraphBridge::remove_argument(int node, int index) { call(handlers_.remove_argument, node, index); }
// Node search
void NodeGraphBridge::search_changed(const QString& text) { call(handlers_.search_changed, text.toStdString()); }
void NodeGraphBridge::search_step(int step) { call(handlers_.search_step, step); }
void NodeGraphBridge::add_node(int index, double x, double y) { call(handlers_.add_node, index, f(x), f(y)); }

}  // namespace nv::controller
