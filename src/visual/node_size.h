#pragma once
// The box size of a node in the graph view, decided from its texts so the view never measures text.
#include <cstddef>
#include <string_view>

#include "visual/graph.h"

namespace nv::visual {

struct NodeSize {
    float width = 0;
    float height = 0;
    bool operator==(const NodeSize&) const = default;
};

NodeSize node_size(const GraphNode& node);

// Unicode characters, not bytes; an invalid byte counts as one.
std::size_t char_count(std::string_view text);

// Whether a node draws as an operator: an expression whose kind is "binop:..." or "unop:...".
bool is_operator_node(const GraphNode& node);

}  // namespace nv::visual
