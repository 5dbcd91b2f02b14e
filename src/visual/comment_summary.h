#pragma once
// The one-line summary of a node's comments that the node shows under its title.
#include <string>

#include "visual/graph.h"

namespace nv::visual {

// The lines of comment_before then comment_after, stripped of comment dashes and long-bracket
// marks, empty ones dropped, joined with " · ".
std::string comment_summary(const GraphNode& node);

}  // namespace nv::visual
