#pragma once
// The Script Editor window as the node editor's logic and the editor's handlers see it: its QML
// properties (titles as script_label and script_name, the check's outcome as script_parses and
// compile_error) and its code input's colours.
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <string_view>
#include <vector>

#include "app/shell/weak_window.h"
#include "controller/search_row_model.h"
#include "controller/span_highlighter.h"
#include "node_editor/lua_highlight.h"
#include "node_editor/script_editor_port.h"

namespace nv::shell {

// The spans' byte offsets of `text` as UTF-16 runs; uncoloured spans are left out.
std::vector<controller::ColourRun> colour_runs(std::string_view text, const std::vector<node_editor::HighlightSpan>& spans);

class QmlScriptEditorPort final : public node_editor::ScriptEditorPort {
public:
    explicit QmlScriptEditorPort(QQuickWindow* window);

    bool exists() const { return window_.get() != nullptr; }
    // Fires the window's view-changed handler (set by the wiring).
    void set_view_changed_handler(std::function<void(std::int32_t)> handler) { view_changed_ = std::move(handler); }
    // Colours the code input with the tokens of `text`, the input's current text.
    void show_highlight(const std::string& text);
    std::string script_label() const;
    void set_console_text(const std::string& text);

    // project::ScriptEditor
    std::int64_t cue_id() const override;
    std::string example_text() const override;
    void set_script_text(const std::string& text) override;
    void on_save_script(const std::string& code, std::int64_t cue_id, const std::string& example) override;
    void set_message_line(const std::string& text) override;

    // node_editor::ScriptEditorPort
    std::string script_code() const override;
    void set_editor_text(const std::string& text) override;
    void set_graph_editable(bool editable) override;
    bool graph_editable() const override;
    void set_graph_status(const std::string& text, bool warning) override;
    void set_can_undo(bool can) override;
    void set_can_redo(bool can) override;
    float canvas_width() const override;
    float canvas_height() const override;
    node_editor::ViewTransform view() const override;
    void set_view(const node_editor::ViewTransform& view) override;
    void set_grid_path_data(const std::string& path) override;
    void clear_node_refs(std::int32_t) override {}
    bool is_shown() const override;
    void set_size(float width, float height) override;
    std::optional<std::string> show() override;
    void raise() override;
    std::int32_t current_tab() const override;
    void invoke_tab_changed(std::int32_t tab) override;
    void set_script_cue_id(std::int64_t cue) override;
    void set_script_titles(const std::string& title, const std::string& context) override;
    void set_example_script(const std::string& text) override;
    void set_script_result(bool ok, const std::string& message) override;
    void set_last_error(const std::string& text) override;
    std::vector<node_editor::SearchRow> search_rows() const override;
    std::int32_t search_highlight() const override;
    void set_search_rows(std::vector<node_editor::SearchRow> rows, std::int32_t highlight) override;
    void set_search_highlight(std::int32_t row) override;

private:
    void set(const char* name, const QVariant& value) const;
    QVariant get(const char* name) const;

    Weak<QQuickWindow> window_;
    QPointer<QQuickItem> input_;
    QPointer<controller::SpanHighlighter> highlighter_;
    // The graph view's search_results; the window owns it.
    QPointer<controller::SearchRowModel> search_results_;
    std::function<void(std::int32_t)> view_changed_;
};

}  // namespace nv::shell
