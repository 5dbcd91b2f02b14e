#pragma once
// The Graph tab's handlers, built once per script editor window: every callback the canvas, the
// view globals and the window invoke, in registration order, plus the raw pointer hook. Each
// handler holds a weak reference to the window and the identity of the thread that built it; on
// another thread or after the window is gone it does nothing and returns its neutral result.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "node_editor/canvas_geometry.h"
#include "node_editor/rows.h"
#include "node_editor/script_editor_port.h"
#include "node_editor/session.h"
#include "node_editor/view_paths.h"

namespace nv::node_editor {

// What the handlers share: the row models (the window binds them), the history, the geometry
// table and the view.
struct NodeEditorContext {
    std::weak_ptr<ScriptEditorPort> window;
    std::thread::id ui_thread;
    GraphSession session;
    CanvasGeometry geometry;
    GraphViewState view;
};

struct NodeEditorHandlers {
    std::shared_ptr<NodeEditorContext> context;

    // Geometry bridge.
    std::function<void(const NodeRect&)> node_rect;
    std::function<void(const PinGeometry&)> pin_geometry;
    std::function<void(std::int32_t)> node_removed;
    std::function<void(std::int32_t)> pin_removed;
    std::function<void()> geometry_cleared;
    std::function<void(std::int32_t)> drag_started;
    std::function<void()> drag_cancelled;
    std::function<void(std::int32_t, float, float)> drag_finished;
    std::function<void()> focus_graph;
    // View bridge.
    std::function<WireShape(std::int32_t, std::int32_t)> wire_shape;
    std::function<std::int32_t(float, float, float)> pin_near;
    std::function<std::string(const WireEnds&)> wire_path;
    std::function<void(float, float)> view_style;
    std::function<void(float, float, float)> set_view;
    std::function<void()> view_changed;
    // Window.
    std::function<void(std::int32_t, bool)> node_clicked;
    std::function<void(std::int32_t, bool)> wire_clicked;
    std::function<void()> clear_selection;
    std::function<void(float, float, float, float, bool)> band_selected;
    std::function<std::int32_t(float, float)> wire_at;
    std::function<void(std::int32_t)> tab_changed;
    std::function<void(const std::string&)> search_changed;
    std::function<void(std::int32_t)> search_step;
    std::function<void(std::int32_t, float, float)> add_node;
    std::function<void()> delete_selection;
    std::function<void(std::int32_t)> toggle_loop_order;
    std::function<void(std::int32_t, std::int32_t, const std::string&)> set_value_name;
    std::function<void(std::int32_t, std::int32_t, const std::string&)> set_value_text;
    std::function<void(std::int32_t, std::int32_t)> toggle_quote;
    std::function<void(std::int32_t)> add_argument;
    std::function<void(std::int32_t, std::int32_t)> remove_argument;
    std::function<void(std::int32_t, std::int32_t)> connect;
    std::function<void()> undo;
    std::function<void()> redo;
    std::function<void()> fit;
    // Raw window hook: a cursor move in physical pixels. Always passes the event on.
    std::function<bool(double, double)> track_pointer_position;
};

void show_node_search_results(ScriptEditorPort& window, std::string_view query);
void node_editor_move_search_highlight(ScriptEditorPort& window, std::int32_t step);

NodeEditorHandlers node_editor_controller(const std::shared_ptr<ScriptEditorPort>& window);

// The Code tab's colouring callback, bound to the window and the calling thread.
std::function<void(const std::string&)> make_highlight_lua_handler(const std::shared_ptr<ScriptEditorPort>& window);

}  // namespace nv::node_editor
