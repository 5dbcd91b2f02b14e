#pragma once
// The goodbye: one BYEBYE for a node to the Link group, from a socket of its own, never waiting.
#include <cstdint>
#include <vector>

#include "link/session/types.h"

namespace nv::link {

// Sends from 0.0.0.0:`port` to the Link group at `port`, once through each interface of
// `interface_indexes` (so the peers on every interface hear it), or once where the system
// routes the group when there is none. Failures are logged only.
void send_byebye(const NodeId& node, std::uint16_t port = 20808,
                 const std::vector<std::uint32_t>& interface_indexes = {});

}  // namespace nv::link
