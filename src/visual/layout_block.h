#pragma once
// Node positions kept inside the script as a long comment at its end, one line per placed node,
// keyed by category and kind so they survive the id shifts of every edit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "visual/graph.h"

namespace nv::visual {

inline constexpr std::string_view LAYOUT_MARKER = "--[==[ graph layout";

struct LayoutEntry {
    std::string key;
    float x = 0;
    float y = 0;
    bool operator==(const LayoutEntry&) const = default;
};

struct NodePosition {
    float x = 0;
    float y = 0;
};
using NodePositions = std::unordered_map<std::int32_t, NodePosition>;

struct LayoutComment {
    std::string_view code;  // a slice of the text given
    std::vector<LayoutEntry> entries;
};

LayoutComment read_graph_layout_comment(std::string_view text);
std::vector<LayoutEntry> parse_layout_lines(std::string_view body);
// One line per node with a position; a key that would end the comment or split its line gets none.
std::vector<std::string> format_layout_lines(std::span<const GraphNode> nodes, const NodePositions& positions);
std::string layout_key(const GraphNode& node);
std::vector<std::string> layout_keys_for_nodes(std::span<const GraphNode> nodes, std::span<const std::uint32_t> ids);
// A longest common subsequence of equal keys, as index pairs increasing in both lists.
std::vector<std::pair<std::size_t, std::size_t>> match_layout_keys(std::span<const std::string> a,
                                                                   std::span<const std::string> b);
std::string apply_graph_layout_comment(std::string_view code, const ScriptGraph& graph, const NodePositions& positions);

}  // namespace nv::visual
