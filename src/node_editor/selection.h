#pragma once
// Which nodes and wires a click selects: a plain click selects one item alone, an additive click
// toggles it. Selection lives in the rows' flags; only rows whose flag changes are written.
#include <cstdint>
#include <vector>

#include "node_editor/rows.h"

namespace nv::node_editor {

std::vector<std::int32_t> update_selection(const std::vector<std::int32_t>& current, std::int32_t id, bool additive);
void node_editor_on_node_selected(NodeModel& nodes, WireModel& wires, std::int32_t node_id, bool additive);
void node_editor_on_wire_selected(NodeModel& nodes, WireModel& wires, std::int32_t wire_id, bool additive);
void node_editor_clear_selection(NodeModel& nodes, WireModel& wires);

}  // namespace nv::node_editor
