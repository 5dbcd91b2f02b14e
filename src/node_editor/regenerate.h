#pragma once
// After each graph edit: the rows are checked (invalid values and names, connections, pin and wire
// types), read back into a graph, turned into Lua with its layout block, and put into the Code tab.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "node_editor/rows.h"
#include "node_editor/script_editor_port.h"
#include "node_editor/session.h"
#include "visual/graph.h"
#include "visual/layout_block.h"
#include "visual/types.h"

namespace nv::node_editor {

struct PinLookup {
    NodeRow row;
    bool is_output = false;
    bool is_value = false;
    std::int32_t slot = 0;
};

std::optional<PinLookup> find_node_row(const NodeModel& rows, std::int64_t pin);
visual::ScriptGraph graph_from_editor_model(const NodeModel& nodes, const WireModel& wires);
// Writes the check's fields into the rows (only rows whose fields changed) and returns the type hints.
std::vector<std::string> check_node_values(NodeModel& nodes, WireModel& wires);
std::vector<std::string> call_arity_messages(const std::vector<visual::GraphNode>& nodes,
                                             const visual::ScriptFunctionTable& table);
visual::NodePositions positions_from_editor_model(const NodeModel& nodes);

void regenerate_code_from_graph(ScriptEditorPort& window, GraphSession& session);

}  // namespace nv::node_editor
