#pragma once
// Who this peer is: a fresh random node id per instance; a new peer founds a session named
// after itself.
#include "link/session/types.h"

namespace nv::link {

NodeId random_node_id();
SessionId founded_session(const NodeId& node);

}  // namespace nv::link
