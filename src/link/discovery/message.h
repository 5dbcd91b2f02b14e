#pragma once
// Discovery datagrams: a 20-byte header ("_asdp_v", version 1, type, ttl, group, node id)
// followed by at most 492 bytes of payload entries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "link/session/codec_error.h"
#include "link/session/types.h"

namespace nv::link {

inline constexpr std::size_t DISCOVERY_HEADER_SIZE = 20;
inline constexpr std::size_t MAX_DISCOVERY_PAYLOAD_SIZE = 492;
inline constexpr std::size_t MAX_DISCOVERY_MESSAGE_SIZE = DISCOVERY_HEADER_SIZE + MAX_DISCOVERY_PAYLOAD_SIZE;
inline constexpr std::array<std::uint8_t, 8> kProtocolHeader = {'_', 'a', 's', 'd', 'p', '_', 'v', 0x01};

enum class DiscoveryMessageType : std::uint8_t { Invalid = 0, Alive = 1, Response = 2, ByeBye = 3 };

// "INVALID", "ALIVE", "RESPONSE", "BYEBYE"; "UNKNOWN" for any other value.
std::string_view message_type_name(std::uint8_t value);
inline std::string_view message_type_name(DiscoveryMessageType t) {
    return message_type_name(static_cast<std::uint8_t>(t));
}

struct DiscoveryHeader {
    DiscoveryMessageType message_type = DiscoveryMessageType::Invalid;
    std::uint8_t ttl = 0;
    std::uint16_t group_id = 0;
    NodeId node_id;
    bool operator==(const DiscoveryHeader&) const = default;
};

struct ParsedDiscoveryMessage {
    DiscoveryHeader header;
    std::span<const std::uint8_t> payload;  // a view of the datagram from offset 20
};

std::expected<std::vector<std::uint8_t>, CodecError> encode_discovery_message(const NodeId& node_id,
                                                                              DiscoveryMessageType type,
                                                                              std::uint8_t ttl,
                                                                              std::span<const PayloadEntry> entries,
                                                                              std::uint16_t group_id);

std::expected<ParsedDiscoveryMessage, CodecError> parse_discovery_header(std::span<const std::uint8_t> datagram);

}  // namespace nv::link
