#include "app/shell/windows/script_editor_window.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/script_editor_engine.h"
#include "app/shell/qml_script_editor_port.h"
#include "app/shell/signal_hook.h"
#include "app/shell/windows/open_window.h"
#include "controller/node_graph_bridge.h"

namespace nv::shell {
namespace {

void post_to_ui(std::function<void()> task) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

// The timer starts on the UI thread, whose loop runs it.
void post_to_ui_after(std::function<void()> task, std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return post_to_ui(std::move(task));
    post_to_ui([task = std::move(task), delay] { QTimer::singleShot(delay, QCoreApplication::instance(), task); });
}

}  // namespace

std::shared_ptr<ScriptEditorPorts> make_script_editor(WindowSet& set,
                                                      std::shared_ptr<scripting::ScriptEngine> engine,
                                                      std::shared_ptr<project::FileDialogs> dialogs) {
    auto window = std::make_shared<QmlScriptEditorPort>(set.window(WindowId::ScriptEditor));
    auto ports = std::make_shared<ScriptEditorPorts>();
    ports->window = window;
    // The node editor is set up on the window before anything else is wired.
    auto node_editor = std::make_shared<node_editor::NodeEditorHandlers>(node_editor::node_editor_controller(window));
    ports->node_editor = node_editor->context;
    if (QQuickWindow* w = set.window(WindowId::ScriptEditor))
        w->setProperty("graph_bridge", QVariant::fromValue<QObject*>(new controller::NodeGraphBridge(*node_editor, w)));
    window->set_view_changed_handler([node_editor](std::int32_t view) {
        if (node_editor->tab_changed) node_editor->tab_changed(view);
    });
    ports->script_label = [weak = std::weak_ptr(window)] {
        auto w = weak.lock();
        return w ? w->script_label() : std::string();
    };
    ports->dialogs = std::move(dialogs);
    ports->console = ScriptConsole::make(post_to_ui_after, [weak = std::weak_ptr(window)](const std::string& text) {
        if (auto w = weak.lock()) w->set_console_text(text);
    });
    if (engine) {
        auto adapter = std::make_shared<app::ScriptEditorEngine>(engine);
        ports->engine = adapter;
        ports->run_from_editor = [adapter](std::uint32_t cue, const std::string& code) {
            adapter->run_from_editor(cue, code);
        };
        ports->store_and_wait = [adapter](std::uint32_t cue, const std::string& code) {
            return adapter->set_script_and_wait(cue, code, std::chrono::steady_clock::now() + std::chrono::seconds(2));
        };
        adapter->set_console_listener([console = std::weak_ptr(ports->console)](const std::string& line) {
            if (auto c = console.lock()) c->append(line);
        });
        adapter->set_error_listener([weak = std::weak_ptr<const ScriptEditorPorts>(ports)](std::uint32_t id,
                                                                                           const std::string& text) {
            post_to_ui([weak, id, text] {
                if (auto p = weak.lock()) show_run_error(*p, id, text);
            });
        });
    }
    return ports;
}

std::function<void(const std::string&, std::uint32_t, const std::string&)> script_editor_opener(
    std::shared_ptr<const ScriptEditorPorts> editor) {
    return [editor](const std::string& track, std::uint32_t id, const std::string& label) {
        open_cue_script(*editor, track, id, label);
    };
}

void wire_script_editor_window(WindowSet& set, const WiringPorts& ports) {
    QQuickWindow* window = set.window(WindowId::ScriptEditor);
    const auto p = ports.script_editor;
    if (!p) {
        // Without the engine the menu entry shows the window alone.
        const Weak<QQuickWindow> editor = set.weak(WindowId::ScriptEditor);
        on_signal(set.window(WindowId::Main), "open_global_script",
                  [editor](const QVariantList&) { open_window(editor.get(), WindowId::ScriptEditor); });
        return;
    }
    auto* port = static_cast<QmlScriptEditorPort*>(p->window.get());
    on_signal(set.window(WindowId::Main), "open_global_script", [p](const QVariantList&) { open_global_script(*p); });
    on_signal(window, "validate_script", [p](const QVariantList& a) {
        validate_edited_script(*p, text(a.value(0)).toStdString(), integer(a.value(1)));
    });
    on_signal(window, "highlight_lua", [port, weak = std::weak_ptr(p->window)](const QVariantList& a) {
        if (weak.lock()) port->show_highlight(text(a.value(0)).toStdString());
    });
    on_signal(window, "run_script", [p](const QVariantList&) { run_edited_script(*p); });
    on_signal(window, "load_script_file", [p](const QVariantList&) { load_script_file(*p); });
    on_signal(window, "save_script_file", [p](const QVariantList&) { save_script_file(*p); });
    on_signal(window, "clear_console", [p](const QVariantList&) { clear_script_console(*p); });
    on_signal(window, "script_view_changed",
              [port](const QVariantList& a) { port->invoke_tab_changed(integer(a.value(0))); });
    on_close_request(window, [p] { store_edited_script(*p); });
}

}  // namespace nv::shell
