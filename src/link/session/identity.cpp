#include "link/session/identity.h"

#include <random>

namespace nv::link {

NodeId random_node_id() {
    std::random_device device;
    NodeId id;
    for (std::size_t i = 0; i < id.bytes.size(); i += 4) {
        const auto word = device();
        for (std::size_t k = 0; k < 4; ++k) id.bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    return id;
}

SessionId founded_session(const NodeId& node) { return SessionId{node.bytes}; }

}  // namespace nv::link
