#pragma once
// The relay's server messages on the room path: an envelope (Type, Data) whose "nodes" Data
// lists the relay nodes of the room. Nothing here is trusted beyond its decoding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "async/latest_cell.h"

namespace nv::relay {

struct AmbrelNode {
    std::string id;
    std::string ipv4;
    std::string az;
    bool self = false;
    bool operator==(const AmbrelNode&) const = default;
};

using NodeList = std::vector<AmbrelNode>;
// The room's node list, absent until the room path receives one. Only the room path writes it.
using NodeListWatch = async::LatestCell<std::optional<NodeList>>;

// Bytes after the 0x01 kind byte of a server message. A "nodes" message gives its list; any
// other Type and every undecodable message give nothing.
std::optional<NodeList> decode_node_list_message(std::span<const std::uint8_t> envelope);

// Stores `nodes` unless the watch already holds an equal list; returns whether readers were woken.
bool publish_node_list(NodeListWatch& watch, NodeList nodes);

}  // namespace nv::relay
