#include "node_editor/controller.h"

#include <cmath>
#include <type_traits>

#include "node_editor/graph_edits.h"
#include "node_editor/graph_loading.h"
#include "node_editor/hit_tests.h"
#include "node_editor/lua_highlight.h"
#include "node_editor/palette.h"
#include "node_editor/selection.h"

namespace nv::node_editor {

namespace {

using Ctx = std::shared_ptr<NodeEditorContext>;

// Runs f(window, context) on the registering thread while the window lives; else the neutral result.
template <class R, class F>
auto guarded(const Ctx& ctx, R neutral, F f) {
    return [ctx, neutral, f](auto&&... args) -> R {
        if (std::this_thread::get_id() != ctx->ui_thread) return neutral;
        const std::shared_ptr<ScriptEditorPort> window = ctx->window.lock();
        if (!window) return neutral;
        return f(*window, *ctx, std::forward<decltype(args)>(args)...);
    };
}

template <class F>
auto guarded_void(const Ctx& ctx, F f) {
    return [ctx, f](auto&&... args) {
        if (std::this_thread::get_id() != ctx->ui_thread) return;
        const std::shared_ptr<ScriptEditorPort> window = ctx->window.lock();
        if (!window) return;
        f(*window, *ctx, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace

void show_node_search_results(ScriptEditorPort& window, std::string_view query) {
    std::vector<SearchRow> rows = search_palette(query);
    const std::int32_t highlight = first_item_row(rows);
    window.set_search_rows(std::move(rows), highlight);
}

void node_editor_move_search_highlight(ScriptEditorPort& window, std::int32_t step) {
    const std::vector<SearchRow> rows = window.search_rows();
    const std::int32_t current = window.search_highlight();
    const std::int32_t next = step_search_highlight(rows, current, step);
    if (next != current) window.set_search_highlight(next);
}

NodeEditorHandlers node_editor_controller(const std::shared_ptr<ScriptEditorPort>& window_ptr) {
    NodeEditorHandlers h;
    auto ctx = std::make_shared<NodeEditorContext>();
    ctx->window = window_ptr;
    ctx->ui_thread = std::this_thread::get_id();
    ctx->geometry.nodes = &ctx->session.node_rows;
    h.context = ctx;
    if (!window_ptr) return h;
    ScriptEditorPort& window = *window_ptr;
    window.set_graph_editable(false);
    show_node_search_results(window, "");

    using W = ScriptEditorPort;
    using C = NodeEditorContext;
    h.node_rect = guarded_void(ctx, [](W&, C& c, const NodeRect& r) { node_editor_report_node_rect(c.geometry, r); });
    h.pin_geometry = guarded_void(ctx, [](W&, C& c, const PinGeometry& p) { node_editor_report_pin(c.geometry, p); });
    h.node_removed = guarded_void(ctx, [](W&, C& c, std::int32_t id) { node_editor_forget_node(c.geometry, id); });
    h.pin_removed = guarded_void(ctx, [](W&, C& c, std::int32_t pin) { node_editor_forget_pin(c.geometry, pin); });
    h.geometry_cleared = guarded_void(ctx, [](W&, C& c) { node_editor_clear_geometry(c.geometry); });
    // A drag is applied only when it finishes.
    h.drag_started = guarded_void(ctx, [](W&, C&, std::int32_t) {});
    h.drag_cancelled = guarded_void(ctx, [](W&, C&) {});
    h.drag_finished = guarded_void(ctx, [](W& w, C& c, std::int32_t id, float dx, float dy) {
        node_editor_drag_finished(w, c.session, id, dx, dy);
    });
    h.focus_graph = guarded_void(ctx, [](W& w, C&) { w.focus_graph(); });
    h.wire_shape = guarded(ctx, WireShape{}, [](W&, C& c, std::int32_t from, std::int32_t to) {
        return node_editor_wire_shape(c.geometry, c.view, from, to);
    });
    h.pin_near = guarded(ctx, std::int32_t{0}, [](W&, C& c, float x, float y, float radius) {
        return node_editor_pin_near(c.geometry, x, y, radius);
    });
    h.wire_path = guarded(ctx, std::string{}, [](W&, C&, const WireEnds& e) { return node_editor_wire_path(e); });
    ctx->view.grid_size = window.grid_size();
    ctx->view.wire_bend = window.wire_bend();
    h.view_style =
        guarded_void(ctx, [](W&, C& c, float grid, float bend) { node_editor_set_view_style(c.view, grid, bend); });
    h.set_view =
        guarded_void(ctx, [](W&, C& c, float zoom, float px, float py) { node_editor_set_view(c.view, zoom, px, py); });
    h.view_changed = guarded_void(ctx, [](W& w, C& c) { node_editor_on_view_changed(w, c.view); });
    window.set_grid_path_data(grid_path(ctx->view, window.canvas_width(), window.canvas_height()));

    h.node_clicked = guarded_void(ctx, [](W&, C& c, std::int32_t id, bool additive) {
        node_editor_on_node_selected(c.session.node_rows, c.session.wire_rows, id, additive);
    });
    h.wire_clicked = guarded_void(ctx, [](W&, C& c, std::int32_t id, bool additive) {
        node_editor_on_wire_selected(c.session.node_rows, c.session.wire_rows, id, additive);
    });
    h.clear_selection =
        guarded_void(ctx, [](W&, C& c) { node_editor_clear_selection(c.session.node_rows, c.session.wire_rows); });
    h.band_selected = guarded_void(ctx, [](W&, C& c, float x, float y, float width, float height, bool additive) {
        node_editor_select_in_rect(c.session.node_rows, c.session.wire_rows, c.geometry, x, y, width, height, additive);
    });
    h.wire_at = guarded(ctx, std::int32_t{-1}, [](W&, C& c, float x, float y) {
        return wire_at(c.session.wire_rows, c.geometry, c.view, x, y);
    });
    h.tab_changed = guarded_void(ctx, [](W& w, C& c, std::int32_t tab) {
        if (tab != 1) return;
        load_script_into_graph(w, c.session, !c.session.history.graph_fitted);
        c.session.history.graph_fitted = true;
    });
    h.search_changed = guarded_void(ctx, [](W& w, C&, const std::string& text) { show_node_search_results(w, text); });
    h.search_step = guarded_void(ctx, [](W& w, C&, std::int32_t step) { node_editor_move_search_highlight(w, step); });
    // The card lands where the search was opened, or beside the chain it joins: either may lie
    // past the canvas's edge, so the view pans to show it.
    h.add_node = guarded_void(ctx, [](W& w, C& c, std::int32_t index, float x, float y) {
        if (!node_editor_add_node(w, c.session, index, x, y)) return;
        const NodeRow& added = c.session.node_rows.rows().back();
        reveal_in_view(w, added.x, added.y, added.width, added.height);
    });
    h.delete_selection = guarded_void(ctx, [](W& w, C& c) { node_editor_delete_selection(w, c.session); });
    h.toggle_loop_order =
        guarded_void(ctx, [](W& w, C& c, std::int32_t id) { node_editor_toggle_loop_order(w, c.session, id); });
    h.set_value_name = guarded_void(ctx, [](W& w, C& c, std::int32_t id, std::int32_t i, const std::string& t) {
        node_editor_set_value_name(w, c.session, id, i, t);
    });
    h.set_value_text = guarded_void(ctx, [](W& w, C& c, std::int32_t id, std::int32_t i, const std::string& t) {
        node_editor_set_value_text(w, c.session, id, i, t);
    });
    h.toggle_quote = guarded_void(
        ctx, [](W& w, C& c, std::int32_t id, std::int32_t i) { node_editor_toggle_value_quote(w, c.session, id, i); });
    h.add_argument = guarded_void(ctx, [](W& w, C& c, std::int32_t id) { node_editor_add_argument(w, c.session, id); });
    h.remove_argument = guarded_void(
        ctx, [](W& w, C& c, std::int32_t id, std::int32_t i) { node_editor_remove_argument(w, c.session, id, i); });
    h.connect = guarded_void(
        ctx, [](W& w, C& c, std::int32_t a, std::int32_t b) { node_editor_connect_pins(w, c.session, a, b); });
    h.undo = guarded_void(ctx, [](W& w, C& c) { step_script_history(w, c.session, true); });
    h.redo = guarded_void(ctx, [](W& w, C& c) { step_script_history(w, c.session, false); });
    h.fit = guarded_void(ctx, [](W& w, C& c) { fit_graph_to_view(w, c.session.node_rows); });
    h.track_pointer_position = [ctx](double px, double py) {
        if (std::this_thread::get_id() != ctx->ui_thread) return true;
        const std::shared_ptr<ScriptEditorPort> window = ctx->window.lock();
        if (!window) return true;
        const double scale = window->scale_factor();
        if (scale > 0 && std::isfinite(scale))
            window->set_pointer(static_cast<float>(px) / static_cast<float>(scale),
                                static_cast<float>(py) / static_cast<float>(scale));
        return true;
    };
    return h;
}

std::function<void(const std::string&)> make_highlight_lua_handler(const std::shared_ptr<ScriptEditorPort>& window) {
    std::weak_ptr<ScriptEditorPort> weak = window;
    const std::thread::id ui = std::this_thread::get_id();
    return [weak, ui](const std::string& text) {
        if (std::this_thread::get_id() != ui) return;
        if (const auto w = weak.lock()) highlight_lua(*w, text);
    };
}

}  // namespace nv::node_editor
