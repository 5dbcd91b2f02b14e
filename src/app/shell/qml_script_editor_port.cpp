#include "app/shell/qml_script_editor_port.h"

#include <QQuickItem>
#include <QQuickTextDocument>
#include <QSignalBlocker>

namespace nv::shell {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

std::vector<controller::ColourRun> colour_runs(std::string_view text,
                                               const std::vector<node_editor::HighlightSpan>& spans) {
    std::vector<controller::ColourRun> runs;
    runs.reserve(spans.size());
    std::size_t byte = 0;
    int unit = 0;
    // UTF-16 units up to `to`, walking on from the last span.
    const auto advance = [&](std::size_t to) {
        for (; byte < to && byte < text.size(); ++byte) {
            const auto c = static_cast<unsigned char>(text[byte]);
            if ((c & 0xC0) == 0x80) continue;  // continuation byte
            unit += c >= 0xF0 ? 2 : 1;
        }
        return unit;
    };
    for (const auto& span : spans) {
        const int start = advance(span.start);
        const int end = advance(span.end);
        if (span.colour && end > start)
            runs.push_back({start, end - start, QColor(QString::fromUtf8(span.colour->data(),
                                                                          static_cast<qsizetype>(span.colour->size())))});
    }
    return runs;
}

QmlScriptEditorPort::QmlScriptEditorPort(QQuickWindow* window) : window_(window) {
    if (!window) return;
    input_ = window->findChild<QQuickItem*>(QStringLiteral("code_input"));
    auto* document = input_ ? input_->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    if (document && document->textDocument())
        highlighter_ = new controller::SpanHighlighter(document->textDocument());
    search_results_ = new controller::SearchRowModel(window);
    window->setProperty("graph_search_results", QVariant::fromValue<QObject*>(search_results_.data()));
}

void QmlScriptEditorPort::set(const char* name, const QVariant& value) const {
    if (auto* w = window_.get()) w->setProperty(name, value);
}

QVariant QmlScriptEditorPort::get(const char* name) const {
    auto* w = window_.get();
    return w ? w->property(name) : QVariant();
}

// New colours change the document's formats, and the code input reports that as a text change:
// it is none, and taken for an edit it would check and colour the script again (and again).
void QmlScriptEditorPort::show_highlight(const std::string& text) {
    if (!exists() || !highlighter_) return;
    auto runs = colour_runs(text, node_editor::lua_highlight_spans(text));
    const QSignalBlocker quiet(input_.data());
    highlighter_->set_runs(std::move(runs));
}

std::string QmlScriptEditorPort::script_label() const { return get("script_label").toString().toStdString(); }
void QmlScriptEditorPort::set_console_text(const std::string& text) { set("console_text", qs(text)); }

std::int64_t QmlScriptEditorPort::cue_id() const { return get("cue_id").toLongLong(); }
std::string QmlScriptEditorPort::example_text() const { return get("placeholder_text").toString().toStdString(); }

// A text the code input already holds is coloured already: a graph edit puts its code in through
// stored_script first, and handing the long script to the window's scripts again costs a garbage
// collection there.
void QmlScriptEditorPort::set_script_text(const std::string& text) {
    auto* w = window_.get();
    if (!w) return;
    QString q = qs(text);
    if (input_ && input_->property("text").toString() == q) return;
    QMetaObject::invokeMethod(w, "set_script_text", Q_ARG(QVariant, QVariant(std::move(q))));
}

// The Load action's and a graph edit's text goes through the same check as an edit, sent from
// here so the text stays out of the window's scripts.
void QmlScriptEditorPort::on_save_script(const std::string& code, std::int64_t, const std::string&) {
    if (auto* w = window_.get())
        QMetaObject::invokeMethod(w, "validate_script", Q_ARG(QString, qs(code)), Q_ARG(int, get("cue_id").toInt()),
                                  Q_ARG(QString, get("script_name").toString()));
}

void QmlScriptEditorPort::set_message_line(const std::string& text) { set("compile_error", qs(text)); }
std::string QmlScriptEditorPort::script_code() const { return get("code").toString().toStdString(); }
void QmlScriptEditorPort::set_editor_text(const std::string& text) { set("stored_script", qs(text)); }
void QmlScriptEditorPort::set_graph_editable(bool editable) { set("graph_editable", editable); }
bool QmlScriptEditorPort::graph_editable() const { return get("graph_editable").toBool(); }
void QmlScriptEditorPort::set_graph_status(const std::string& text, bool warning) {
    set("graph_status_text", qs(text));
    set("graph_status_is_error", warning);
}
void QmlScriptEditorPort::set_can_undo(bool can) { set("graph_can_undo", can); }
void QmlScriptEditorPort::set_can_redo(bool can) { set("graph_can_redo", can); }
node_editor::ViewTransform QmlScriptEditorPort::view() const {
    if (!exists()) return {};
    return {get("graph_zoom").toFloat(), get("graph_pan_x").toFloat(), get("graph_pan_y").toFloat()};
}
void QmlScriptEditorPort::set_view(const node_editor::ViewTransform& view) {
    set("graph_zoom", view.zoom);
    set("graph_pan_x", view.pan_x);
    set("graph_pan_y", view.pan_y);
}
void QmlScriptEditorPort::set_grid_path_data(const std::string& path) { set("graph_grid_commands", qs(path)); }
float QmlScriptEditorPort::canvas_width() const { return get("graph_view_width").toFloat(); }
float QmlScriptEditorPort::canvas_height() const { return get("graph_view_height").toFloat(); }
bool QmlScriptEditorPort::is_shown() const { return exists() && window_.get()->isVisible(); }

void QmlScriptEditorPort::set_size(float width, float height) {
    if (auto* w = window_.get()) w->resize(static_cast<int>(width), static_cast<int>(height));
}

std::optional<std::string> QmlScriptEditorPort::show() {
    auto* w = window_.get();
    if (!w) return std::string("the window is gone");
    w->show();
    w->raise();
    w->requestActivate();
    return std::nullopt;
}

void QmlScriptEditorPort::raise() {
    if (auto* w = window_.get()) {
        w->raise();
        w->requestActivate();
    }
}

std::int32_t QmlScriptEditorPort::current_tab() const { return get("current_view").toInt(); }

void QmlScriptEditorPort::invoke_tab_changed(std::int32_t tab) {
    if (view_changed_) view_changed_(tab);
}

void QmlScriptEditorPort::set_script_cue_id(std::int64_t cue) { set("cue_id", static_cast<int>(cue)); }

void QmlScriptEditorPort::set_script_titles(const std::string& title, const std::string& context) {
    set("script_label", qs(title));
    set("script_name", qs(context));
}

void QmlScriptEditorPort::set_example_script(const std::string& text) { set("placeholder_text", qs(text)); }

void QmlScriptEditorPort::set_script_result(bool ok, const std::string& message) {
    set("script_parses", ok);
    set("compile_error", qs(message));
}

void QmlScriptEditorPort::set_last_error(const std::string& text) { set("last_run_error", qs(text)); }

std::vector<node_editor::SearchRow> QmlScriptEditorPort::search_rows() const {
    return exists() && search_results_ ? search_results_->rows() : std::vector<node_editor::SearchRow>{};
}

std::int32_t QmlScriptEditorPort::search_highlight() const {
    return exists() ? get("graph_search_highlight").toInt() : -1;
}

// The rows first: the popup's highlight watcher then reads the new list.
void QmlScriptEditorPort::set_search_rows(std::vector<node_editor::SearchRow> rows, std::int32_t highlight) {
    if (!exists() || !search_results_) return;
    search_results_->set_rows(rows);
    set("graph_search_highlight", highlight);
}

void QmlScriptEditorPort::set_search_highlight(std::int32_t row) { set("graph_search_highlight", row); }

}  // namespace nv::shell
