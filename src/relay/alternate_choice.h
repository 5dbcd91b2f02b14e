#pragma once
// Which node of the room's list becomes the alternate path: not the room's node, not skipped,
// a parseable IPv4 address, preferably in another zone. A relay may not aim the client into
// the LAN: private-kind addresses count only when the room path's own address is of that kind.
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "relay/node_list.h"

namespace nv::relay {

enum class AddressKind : std::uint8_t { Public, Loopback, Unspecified, LinkLocal, Multicast, Broadcast, Private };

AddressKind classify(const boost::asio::ip::address& address);

struct Candidate {
    std::string id;
    std::string az;
    boost::asio::ip::udp::endpoint address;  // the node's IPv4 address, port 443
};

using SkippedNodes = std::map<std::string, std::chrono::steady_clock::time_point>;

// The room's node: the first node marked self.
const AmbrelNode* room_node(const NodeList& nodes);

// `room_kind`: the kind of the room path's remote address (Public when unknown).
std::vector<Candidate> alternate_candidates(const NodeList& nodes, const SkippedNodes& skipped,
                                            std::chrono::steady_clock::time_point now, AddressKind room_kind);

// The current alternate if still a candidate, else the first candidate in another zone than the
// room's node (when that has a zone), else the first candidate.
std::optional<Candidate> choose_alternate(const NodeList& nodes, const std::vector<Candidate>& candidates,
                                          const std::optional<std::string>& current);

}  // namespace nv::relay
