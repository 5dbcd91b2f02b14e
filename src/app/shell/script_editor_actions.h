#pragma once
// What the Script Editor window's buttons, edits and close do: the compile check, Run, Load,
// Save, Clear, storing the edited text, and pointing the window at a cue's script or the global
// script. Qt-free; the window is reached through its port. All on the UI thread except where said.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/script_console.h"
#include "node_editor/controller.h"
#include "node_editor/open_script.h"
#include "project/file_dialogs.h"

namespace nv::shell {

struct ScriptEditorPorts {
    std::shared_ptr<node_editor::ScriptEditorPort> window;
    std::shared_ptr<node_editor::ScriptEnginePort> engine;
    // The window's script_label, which names the proposed file.
    std::function<std::string()> script_label;
    // A test run of the text as the cue's script (the engine's cue id).
    std::function<void(std::uint32_t, const std::string&)> run_from_editor;
    // Stores the text and waits until it is written (the exit path); false when it was not.
    std::function<bool(std::uint32_t, const std::string&)> store_and_wait;
    std::shared_ptr<project::FileDialogs> dialogs;
    std::shared_ptr<ScriptConsole> console;
    // The node editor's state for this window: opening a script resets its history.
    std::shared_ptr<node_editor::NodeEditorContext> node_editor;
    std::shared_ptr<node_editor::OpenedScript> opened = std::make_shared<node_editor::OpenedScript>();
};

void open_cue_script(const ScriptEditorPorts& ports, const std::string& track, std::uint32_t cue_id,
                     const std::string& label);
void open_global_script(const ScriptEditorPorts& ports);

// The edit's compile check; nothing is stored.
void validate_edited_script(const ScriptEditorPorts& ports, const std::string& code, std::int64_t cue_id);
// Stores the cue's text, then runs it; nothing for the global script.
void run_edited_script(const ScriptEditorPorts& ports);
// The close: hands the text to the engine when it differs from what it last had.
void store_edited_script(const ScriptEditorPorts& ports);
// The same, waiting for the store, before the exit's saves.
void store_edited_script_before_exit(const ScriptEditorPorts& ports);
void load_script_file(const ScriptEditorPorts& ports);
void save_script_file(const ScriptEditorPorts& ports);
void clear_script_console(const ScriptEditorPorts& ports);
// A script's last-run error changed (engine id; empty: it ran fine): shown when it is the
// window's script.
void show_run_error(const ScriptEditorPorts& ports, std::uint32_t script_id, const std::string& text);

}  // namespace nv::shell
