#pragma once
// The node editor's handlers as QML sees them: the graph view calls these, and reads its rows
// from the two models.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "controller/node_graph_models.h"
#include "node_editor/controller.h"

namespace nv::controller {

class NodeGraphBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* node_model READ node_model CONSTANT)
    Q_PROPERTY(QObject* wire_model READ wire_model CONSTANT)
public:
    NodeGraphBridge(node_editor::NodeEditorHandlers handlers, QObject* parent);

    QObject* node_model() { return &nodes_; }
    QObject* wire_model() { return &wires_; }

    Q_INVOKABLE void node_rect(int id, double x, double y, double width, double height);
    Q_INVOKABLE void pin_geometry(int pin, int node, int side, double x, double y, bool hittable);
    Q_INVOKABLE void node_removed(int id);
    Q_INVOKABLE void pin_removed(int pin);
    Q_INVOKABLE void drag_started(int id);
    Q_INVOKABLE void drag_cancelled();
    Q_INVOKABLE void drag_finished(int id, double dx, double dy);
    Q_INVOKABLE void focus_graph();
    // The wire's path in its own box: {path, x, y, width, height}, graph units.
    Q_INVOKABLE QVariantMap wire_shape(int from_pin, int to_pin);
    Q_INVOKABLE int pin_near(double x, double y, double radius);
    Q_INVOKABLE QString wire_path(double x0, double y0, double x1, double y1, double zoom, double bend);
    Q_INVOKABLE void view_style(double grid_size, double wire_bend);
    Q_INVOKABLE void set_view(double zoom, double pan_x, double pan_y);
    Q_INVOKABLE void view_changed();
    Q_INVOKABLE void node_clicked(int id, bool additive);
    Q_INVOKABLE void wire_clicked(int id, bool additive);
    Q_INVOKABLE void band_selected(double x, double y, double width, double height, bool additive);
    Q_INVOKABLE int wire_at(double x, double y);
    Q_INVOKABLE void delete_selection();
    Q_INVOKABLE void connect_pins(int from_pin, int to_pin);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void fit();
    // Card rows
    Q_INVOKABLE void set_value_text(int node, int index, const QString& text);
    Q_INVOKABLE void set_value_name(int node, int index, const QString& text);
    Q_INVOKABLE void toggle_quote(int node, int index);
    Q_INVOKABLE void toggle_loop_order(int node);
    Q_INVOKABLE void add_argument(int node);
    Q_INVOKABLE void remove_argument(int node, int index);
    // Node search
    Q_INVOKABLE void search_changed(const QString& text);
    Q_INVOKABLE void search_step(int step);
    Q_INVOKABLE void add_node(int index, double x, double y);

private:
    node_editor::NodeEditorHandlers handlers_;
    NodeRowModel nodes_;
    WireRowModel wires_;
};

}  // namespace nv::controller
