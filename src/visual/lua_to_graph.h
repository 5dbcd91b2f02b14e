#pragma once
// A Lua script as a node graph: each statement a node chained by flow wires, function definitions
// as start nodes of their own chains, comments kept with the nodes, and the chains no start node
// reaches read back from the not-connected block at the end of the text.
#include <string_view>

#include "visual/catalogue.h"
#include "visual/graph.h"

namespace nv::visual {

inline constexpr std::string_view NOT_CONNECTED_MARKER =
    "[ graph: not connected (nodes the Graph view keeps; this doesn't run)\n";

ParsedScript graph_from_lua_source(std::string_view text);
ParsedScript graph_from_lua_source(std::string_view text, const NodeCatalogue& catalogue);

}  // namespace nv::visual
