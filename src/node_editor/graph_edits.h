#pragma once
// Structural edits of the Graph tab (add a node, connect two pins, delete the selection) and the
// edits inside one node (values, names, quoting, loop order, arguments). Each changes the rows and
// rewrites the script with one undo step; a refused edit changes nothing. Callers check the thread
// and the window first.
#include <cstdint>
#include <string>
#include <vector>

#include "node_editor/script_editor_port.h"
#include "node_editor/session.h"
#include "visual/graph.h"

namespace nv::node_editor {

// Each returns whether it changed anything (and so regenerated the script).
bool node_editor_add_node(ScriptEditorPort& window, GraphSession& session, std::int32_t palette_index, float x,
                          float y);
bool node_editor_connect_pins(ScriptEditorPort& window, GraphSession& session, std::int32_t pin_a, std::int32_t pin_b);
bool node_editor_delete_selection(ScriptEditorPort& window, GraphSession& session);

bool node_editor_set_value_text(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id,
                                std::int32_t index, const std::string& text);
bool node_editor_set_value_name(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id,
                                std::int32_t index, const std::string& text);
bool node_editor_toggle_value_quote(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id,
                                    std::int32_t index);
bool node_editor_toggle_loop_order(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id);
bool node_editor_add_argument(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id);
bool node_editor_remove_argument(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id,
                                 std::int32_t index);
// Moves the dragged node and every selected node; the layout block keeps the new places.
void node_editor_drag_finished(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id, float dx,
                               float dy);

std::vector<std::size_t> output_argument_indices(const std::vector<visual::GraphArg>& args);
void renumber_list_entries(std::vector<visual::GraphArg>& args);
std::int32_t line_count(const std::string& text);

}  // namespace nv::node_editor
