#include "link/discovery/message.h"

#include <algorithm>

#include "link/session/payload.h"

namespace nv::link {

std::string_view message_type_name(std::uint8_t value) {
    switch (value) {
        case 0:
            return "INVALID";
        case 1:
            return "ALIVE";
        case 2:
            return "RESPONSE";
        case 3:
            return "BYEBYE";
        default:
            return "UNKNOWN";
    }
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_discovery_message(const NodeId& node_id,
                                                                              DiscoveryMessageType type,
                                                                              std::uint8_t ttl,
                                                                              std::span<const PayloadEntry> entries,
                                                                              std::uint16_t group_id) {
    std::size_t payload_size = 0;
    for (const auto& e : entries) payload_size += encoded_size(e);
    if (payload_size > MAX_DISCOVERY_PAYLOAD_SIZE)
        return std::unexpected(CodecError{
            CodecError::Encode{MessageTooLarge{payload_size + DISCOVERY_HEADER_SIZE, MAX_DISCOVERY_MESSAGE_SIZE}}});
    std::vector<std::uint8_t> out;
    out.reserve(DISCOVERY_HEADER_SIZE + payload_size);
    out.insert(out.end(), kProtocolHeader.begin(), kProtocolHeader.end());
    out.push_back(static_cast<std::uint8_t>(type));
    out.push_back(ttl);
    out.push_back(static_cast<std::uint8_t>(group_id >> 8));
    out.push_back(static_cast<std::uint8_t>(group_id));
    out.insert(out.end(), node_id.bytes.begin(), node_id.bytes.end());
    if (auto done = encode_payload_into(entries, out); !done) return std::unexpected(done.error());
    return out;
}

std::expected<ParsedDiscoveryMessage, CodecError> parse_discovery_header(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < DISCOVERY_HEADER_SIZE) return std::unexpected(CodecError::invalid("invalid message size"));
    if (!std::equal(kProtocolHeader.begin(), kProtocolHeader.end(), datagram.begin()))
        return std::unexpected(CodecError::invalid("invalid protocol header"));
    if (datagram[8] > 3) return std::unexpected(CodecError::invalid("unknown message type"));
    ParsedDiscoveryMessage m;
    m.header.message_type = static_cast<DiscoveryMessageType>(datagram[8]);
    m.header.ttl = datagram[9];
    m.header.group_id = static_cast<std::uint16_t>((datagram[10] << 8) | datagram[11]);
    std::copy_n(datagram.begin() + 12, 8, m.header.node_id.bytes.begin());
    m.payload = datagram.subspan(DISCOVERY_HEADER_SIZE);
    return m;
}

}  // namespace nv::link
