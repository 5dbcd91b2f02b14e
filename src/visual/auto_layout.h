#pragma once
// Where the graph view puts each node: the position stored in the script's layout block, else the
// automatic layered arrangement (layers as columns, components stacked downwards).
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "visual/graph.h"
#include "visual/layout_block.h"

namespace nv::visual {

inline constexpr float LAYOUT_MARGIN = 40.0f;
inline constexpr NodePosition FALLBACK_POSITION{40.0f, 40.0f};
inline constexpr float COMPONENT_GAP = 50.0f;
inline constexpr float COLUMN_GAP = 60.0f;
inline constexpr float COLUMN_TOLERANCE = 0.5f;
inline constexpr float UNANCHORED_DROP = 200.0f;

using PositionMap = std::unordered_map<std::uint32_t, NodePosition>;

// (from node, to node) of each wire in order; a wire within one node and a repeated pair are left out.
std::vector<std::pair<std::uint32_t, std::uint32_t>> layout_edges(std::span<const GraphWire> wires);

// The distinct column values of the given layer coordinates, ascending, values within the
// tolerance of the one kept before them folded into it.
std::vector<float> column_values(std::vector<float> layer_coordinates);
// The first column within the tolerance of the coordinate, 0 when none is.
std::size_t column_of(std::span<const float> columns, float layer_coordinate);

// Automatic positions of the nodes the layered layout placed (nodes of no finite positive size
// are left out).
PositionMap automatic_positions(const ScriptGraph& graph);

// Every node's final position: its stored one (matched by layout key), its automatic one moved by
// a placed neighbour's offset or dropped below the arranged nodes, or the fallback. Stored
// positions that are not finite count as absent.
PositionMap final_positions(const ScriptGraph& graph, std::span<const LayoutEntry> stored,
                            const PositionMap& automatic);

}  // namespace nv::visual
