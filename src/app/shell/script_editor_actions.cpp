#include "app/shell/script_editor_actions.h"

#include "core/log.h"
#include "project/script_files.h"

namespace nv::shell {
namespace {

using node_editor::engine_cue_id;

std::int32_t window_cue(const node_editor::ScriptEditorPort& window) {
    return static_cast<std::int32_t>(window.cue_id());
}

void open(const ScriptEditorPorts& ports, const node_editor::OpenScriptRequest& request) {
    if (!ports.window || !ports.engine) return;
    node_editor::ScriptHistory fallback;
    node_editor::ScriptHistory& history = ports.node_editor ? ports.node_editor->session.history : fallback;
    node_editor::open_script_editor(*ports.window, history, *ports.engine, *ports.opened, request);
}

}  // namespace

void open_cue_script(const ScriptEditorPorts& ports, const std::string& track, std::uint32_t cue_id,
                     const std::string& label) {
    open(ports, node_editor::cue_script_request(static_cast<std::int32_t>(cue_id), label, track));
}

void open_global_script(const ScriptEditorPorts& ports) { open(ports, node_editor::global_script_request()); }

void validate_edited_script(const ScriptEditorPorts& ports, const std::string& code, std::int64_t cue_id) {
    if (!ports.window || !ports.engine) return;
    const auto result = node_editor::check_script(*ports.engine, code, cue_id);
    ports.window->set_script_result(result.ok, result.ok ? std::string() : result.message);
}

void run_edited_script(const ScriptEditorPorts& ports) {
    if (!ports.window || !ports.engine) return;
    const std::int32_t cue = window_cue(*ports.window);
    if (cue == -1) return;
    const std::string code = ports.window->script_code();
    // The store is queued before the run is asked for.
    ports.engine->set_script(engine_cue_id(cue), code);
    ports.opened->synced_text = code;
    if (ports.run_from_editor) ports.run_from_editor(engine_cue_id(cue), code);
}

void store_edited_script(const ScriptEditorPorts& ports) {
    if (!ports.window || !ports.engine) return;
    const std::string code = ports.window->script_code();
    if (code == ports.opened->synced_text) return;
    ports.engine->set_script(engine_cue_id(window_cue(*ports.window)), code);
    ports.opened->synced_text = code;
}

void store_edited_script_before_exit(const ScriptEditorPorts& ports) {
    if (!ports.window || !ports.store_and_wait) return;
    const std::string code = ports.window->script_code();
    if (code == ports.opened->synced_text) return;
    const std::int32_t cue = window_cue(*ports.window);
    if (ports.store_and_wait(engine_cue_id(cue), code))
        ports.opened->synced_text = code;
    else
        log::error(log::kApp, "Failed to hand the script of cue {} to the script engine before exit", cue);
}

void load_script_file(const ScriptEditorPorts& ports) {
    if (!ports.window || !ports.dialogs) return;
    project::import_lua_script(ports.window, ports.dialogs);
}

void save_script_file(const ScriptEditorPorts& ports) {
    if (!ports.window || !ports.dialogs) return;
    const std::string label = ports.script_label ? ports.script_label() : std::string();
    project::export_lua_script(project::script_file_stem(label), ports.window->script_code(), ports.window,
                               ports.dialogs);
}

void clear_script_console(const ScriptEditorPorts& ports) {
    if (ports.console) ports.console->clear();
}

void show_run_error(const ScriptEditorPorts& ports, std::uint32_t script_id, const std::string& text) {
    if (!ports.window) return;
    if (engine_cue_id(window_cue(*ports.window)) == script_id) ports.window->set_last_error(text);
}

}  // namespace nv::shell
