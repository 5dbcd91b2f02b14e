#pragma once
// What the node editor's logic uses of the script editor window: one window object serves the
// file tasks (ScriptEditor) and the graph view. All calls happen on the UI thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "node_editor/rows.h"
#include "project/script_files.h"

namespace nv::node_editor {

struct ViewTransform {
    float zoom = 1.0f;
    float pan_x = 0.0f;
    float pan_y = 0.0f;
};

class ScriptEditorPort : public project::ScriptEditor {
public:
    // The script's current text (what the Code tab holds).
    virtual std::string script_code() const = 0;
    // The Code tab's edit box.
    virtual void set_editor_text(const std::string& text) = 0;
    virtual void set_graph_editable(bool editable) = 0;
    // The status line under the graph and whether it reports a problem, always set together.
    virtual void set_graph_status(const std::string& text, bool warning) = 0;
    virtual void set_can_undo(bool can) = 0;
    virtual void set_can_redo(bool can) = 0;
    virtual float canvas_width() const = 0;
    virtual float canvas_height() const = 0;
    virtual ViewTransform view() const = 0;
    // Zoom first, then the pan; the window's change handlers report the new view.
    virtual void set_view(const ViewTransform& view) = 0;
    virtual void set_grid_path_data(const std::string& path) = 0;
    // Resets every selection, hover or drag reference to this node.
    virtual void clear_node_refs(std::int32_t node_id) = 0;

    // The graph view's state and the search popup. Neutral defaults, so a window that has not
    // bound them yet still builds.
    virtual bool graph_editable() const { return false; }
    virtual void clear_pin_refs(std::int32_t /*pin*/) {}
    virtual std::vector<SearchRow> search_rows() const { return {}; }
    virtual std::int32_t search_highlight() const { return -1; }
    // The whole result list at once, with its highlighted row.
    virtual void set_search_rows(std::vector<SearchRow> /*rows*/, std::int32_t /*highlight*/) {}
    virtual void set_search_highlight(std::int32_t /*row*/) {}
    virtual void focus_graph() {}
    // Logical pixels = physical pixels / scale.
    virtual double scale_factor() const { return 1.0; }
    virtual void set_pointer(float /*x*/, float /*y*/) {}
    virtual float wire_bend() const { return 50.0f; }
    virtual float grid_size() const { return 24.0f; }
    // Parses the colouring markup and stores it; stores nothing when the result is unchanged.
    virtual void set_highlighted_markup(const std::string& /*markup*/) {}

    // Opening a script.
    virtual bool is_shown() const { return false; }
    virtual void set_size(float /*width*/, float /*height*/) {}
    // The error text when the window could not be shown.
    virtual std::optional<std::string> show() { return std::nullopt; }
    virtual void raise() {}
    virtual std::int32_t current_tab() const { return 0; }
    // Invokes the window's tab-changed callback.
    virtual void invoke_tab_changed(std::int32_t /*tab*/) {}
    virtual void set_script_cue_id(std::int64_t /*cue*/) {}
    virtual void set_script_titles(const std::string& /*title*/, const std::string& /*context*/) {}
    virtual void set_example_script(const std::string& /*text*/) {}
    virtual void set_script_result(bool /*ok*/, const std::string& /*message*/) {}
    virtual void set_last_error(const std::string& /*text*/) {}
};

}  // namespace nv::node_editor
