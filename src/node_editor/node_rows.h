#pragma once
// Rows built from graph nodes and wires, graph nodes read back from rows, and the row refreshes
// after an argument list or a text changed.
#include <cstddef>
#include <span>
#include <unordered_set>
#include <vector>

#include "node_editor/rows.h"
#include "visual/graph.h"
#include "visual/types.h"

namespace nv::node_editor {

NodeRow build_node_row(const visual::GraphNode& node, float x, float y, const visual::ScriptFunctionTable& table);
ValueRow node_value_rows(const visual::GraphNode& node, std::size_t i, const visual::GraphArg& arg,
                         const visual::ScriptFunctionTable& table);
// Wire number k (0-based) as the view draws it when built; nothing when a pin does not fit a row.
std::optional<WireRow> build_wire_row(const visual::GraphWire& wire, std::size_t k);

// Replaces one row's arguments (at most MAX_NODE_ARGS kept) and its size; nothing past the end.
void refresh_node_rows(NodeModel& rows, std::size_t index, std::vector<visual::GraphArg> args,
                       const visual::ScriptFunctionTable& table);
// Recomputes one row's size; when its width changed, the rows standing to its right and
// overlapping it move by the change.
void refresh_node_size(NodeModel& rows, std::size_t index);

visual::GraphNode node_from_row(const NodeRow& row);
visual::GraphArg value_row_to_arg(const ValueRow& row);

// The argument a table node's "+ entry" appends.
visual::GraphArg nil_entry_arg(std::string name);

// The rows a deletion keeps: wires not selected and touching no removed node; nodes not removed.
std::vector<WireRow> kept_wire_rows(const WireModel& wires, const std::unordered_set<std::int32_t>& removed);
std::vector<NodeRow> kept_node_rows(const NodeModel& nodes, const std::unordered_set<std::int32_t>& removed);

}  // namespace nv::node_editor
