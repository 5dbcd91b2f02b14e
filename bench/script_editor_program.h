#pragma once
// The Script Editor window wired as the program wires it, over a real script engine whose Global
// Script is the given text; for the benchmarks of the window and its Graph tab.
// Before Qt, whose "emit" keyword macro would rename the console slot's member.
#include "scripting/script_engine.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>

#include "app/script_editor_engine.h"
#include "app/shell/windows/script_editor_window.h"
#include "app/workbook_script_sheet.h"
#include "window_bench.h"

namespace nv::bench {

struct ScriptEditorProgram {
    std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "nv_script_editor_bench_XXXXXX").string();
        return std::filesystem::path(mkdtemp(pattern.data()));
    }();
    QQmlEngine engine;
    std::unique_ptr<shell::WindowSet> set;
    std::shared_ptr<scripting::ScriptEngine> scripts;
    std::shared_ptr<shell::ScriptEditorPorts> editor;
    std::string script;

    explicit ScriptEditorProgram(std::string global_script) : script(std::move(global_script)) {
        set = load_windows(engine);
        scripting::ScriptEngineOptions options;
        options.sheet = app::workbook_script_sheet(dir / "project.ods");
        options.config_dir = [d = dir] { return std::optional(d); };
        options.libraries.clear();
        scripts = scripting::create_lua_vm(std::move(options)).value();
        editor = shell::make_script_editor(*set, scripts, nullptr);
        shell::WiringPorts ports;
        ports.script_editor = editor;
        shell::wire_script_editor_window(*set, ports);
        store_global_script(script);
    }
    QQuickWindow* window() const { return set->window(shell::WindowId::ScriptEditor); }
    void store_global_script(const std::string& text) const {
        app::ScriptEditorEngine(scripts).set_script_and_wait(msg::kGlobalScriptId, text,
                                                             std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
    void open() {
        shell::open_global_script(*editor);
        wait_frame(window());
    }
};

}  // namespace nv::bench
