#pragma once
// Showing the window's script in the Graph tab: parse it, place every node (stored positions,
// else the automatic layered layout), fill the rows, check them and set the status line; and one
// undo or redo step of the edit history. A script without top-level code or functions shows the
// "Script runs" card all the same, so there is something to add statements after.
#include "node_editor/script_editor_port.h"
#include "node_editor/session.h"

namespace nv::node_editor {

// The parse, placement and row filling of a load; true when the script parsed without errors.
bool rebuild_graph_layout(ScriptEditorPort& window, GraphSession& session, bool fit);
void load_script_into_graph(ScriptEditorPort& window, GraphSession& session, bool fit);
void step_script_history(ScriptEditorPort& window, GraphSession& session, bool undo);

}  // namespace nv::node_editor
