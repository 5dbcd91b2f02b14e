#pragma once
// The Script Editor window's wiring: its edits, Run, Load, Save, Clear, tabs and close go to
// script_editor_actions; the header menu's "Global Script" and the Cue List's script button open
// it; the script engine's console lines and run errors come back to it.
#include <functional>
#include <memory>
#include <string>

#include "app/shell/script_editor_actions.h"
#include "app/shell/windows/wiring_ports.h"

namespace nv::scripting {
class ScriptEngine;
}

namespace nv::shell {

// Made once, right after the windows: the window's port, its node editor and its console, with
// the engine's listeners installed. Without an engine nothing can be opened or stored.
std::shared_ptr<ScriptEditorPorts> make_script_editor(WindowSet& set,
                                                      std::shared_ptr<scripting::ScriptEngine> engine,
                                                      std::shared_ptr<project::FileDialogs> dialogs);

// Opens the editor on a cue's script (track, cue id, label).
std::function<void(const std::string&, std::uint32_t, const std::string&)> script_editor_opener(
    std::shared_ptr<const ScriptEditorPorts> editor);

void wire_script_editor_window(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
