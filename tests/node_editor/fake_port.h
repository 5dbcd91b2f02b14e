#pragma once
// A script editor window that records what the node editor's logic does to it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "node_editor/graph_loading.h"
#include "node_editor/script_editor_port.h"
#include "node_editor/session.h"

namespace nv::node_editor::test {

class FakePort : public ScriptEditorPort {
public:
    std::string code;
    std::string editor_text;
    bool editable = false;
    std::string status;
    bool warning = false;
    bool can_undo = false, can_redo = false;
    float width = 1000, height = 600;
    ViewTransform current_view;
    std::string grid;
    std::vector<std::int32_t> cleared_refs;
    std::vector<std::string> saved;  // texts handed to the save-script action
    std::vector<std::string> calls;  // call names in order
    std::int64_t cue = -1;
    std::string example;

    std::int64_t cue_id() const override { return cue; }
    std::string example_text() const override { return example; }
    void set_script_text(const std::string& text) override {
        calls.push_back("set_script_text");
        code = text;
    }
    void on_save_script(const std::string& text, std::int64_t cue_id, const std::string& ex) override {
        calls.push_back("save");
        saved.push_back(text);
        last_save_cue = cue_id;
        last_save_example = ex;
    }
    void set_message_line(const std::string&) override {}
    std::string script_code() const override { return code; }
    void set_editor_text(const std::string& text) override {
        calls.push_back("editor_text");
        editor_text = text;
    }
    void set_graph_editable(bool e) override { editable = e; }
    void set_graph_status(const std::string& text, bool w) override {
        status = text;
        warning = w;
    }
    void set_can_undo(bool c) override { can_undo = c; }
    void set_can_redo(bool c) override { can_redo = c; }
    float canvas_width() const override { return width; }
    float canvas_height() const override { return height; }
    ViewTransform view() const override { return current_view; }
    void set_view(const ViewTransform& v) override { current_view = v; }
    void set_grid_path_data(const std::string& path) override { grid = path; }
    void clear_node_refs(std::int32_t id) override { cleared_refs.push_back(id); }

    bool graph_editable() const override { return editable; }
    void clear_pin_refs(std::int32_t pin) override { cleared_pins.push_back(pin); }
    std::vector<SearchRow> search_rows() const override { return search; }
    std::int32_t search_highlight() const override { return highlight; }
    void set_search_rows(std::vector<SearchRow> rows, std::int32_t h) override {
        search = std::move(rows);
        highlight = h;
    }
    void set_search_highlight(std::int32_t h) override { highlight = h; }
    void focus_graph() override { calls.push_back("focus_graph"); }
    double scale_factor() const override { return scale; }
    void set_pointer(float x, float y) override {
        pointer_x = x;
        pointer_y = y;
    }
    void set_highlighted_markup(const std::string& m) override {
        if (m == markup) return;
        markup = m;
        ++markup_stores;
    }
    bool is_shown() const override { return shown; }
    void set_size(float w, float h) override { size = {w, h}; }
    std::optional<std::string> show() override {
        calls.push_back("show");
        if (show_error) return show_error;
        shown = true;
        return std::nullopt;
    }
    void raise() override { calls.push_back("raise"); }
    std::int32_t current_tab() const override { return tab; }
    void invoke_tab_changed(std::int32_t t) override {
        calls.push_back("tab_changed");
        if (on_tab_changed) on_tab_changed(t);
    }
    void set_script_cue_id(std::int64_t c) override { cue = c; }
    void set_script_titles(const std::string& t, const std::string& c) override {
        title = t;
        context = c;
    }
    void set_example_script(const std::string& t) override { example = t; }
    void set_script_result(bool ok, const std::string& message) override {
        script_ok = ok;
        script_message = message;
    }
    void set_last_error(const std::string& t) override { last_error = t; }

    std::int64_t last_save_cue = 0;
    std::string last_save_example;
    std::vector<std::int32_t> cleared_pins;
    std::vector<SearchRow> search;
    std::int32_t highlight = -1;
    double scale = 1.0;
    float pointer_x = 0, pointer_y = 0;
    std::string markup;
    int markup_stores = 0;
    bool shown = false;
    std::pair<float, float> size{0, 0};
    std::optional<std::string> show_error;
    std::int32_t tab = 0;
    std::function<void(std::int32_t)> on_tab_changed;
    std::string title, context;
    bool script_ok = true;
    std::string script_message;
    std::string last_error;
};

// A script loaded into a fresh session through the fake window.
struct Loaded {
    FakePort window;
    GraphSession session;
};

inline std::unique_ptr<Loaded> load(std::string code, bool fit = true) {
    auto l = std::make_unique<Loaded>();
    l->window.code = std::move(code);
    load_script_into_graph(l->window, l->session, fit);
    return l;
}

// An editable graph without cards, as after the person deleted even the "Script runs" card that
// an empty script shows.
inline std::unique_ptr<Loaded> blank() {
    auto l = load("");
    l->session.node_rows.replace_all({});
    return l;
}

}  // namespace nv::node_editor::test
