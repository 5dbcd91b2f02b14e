#include "relay/framing.h"

#include "core/log.h"

namespace nv::relay {

std::optional<yrp_wire::YrpDataPacket> encode_relay_message(std::string_view kind, const yrp_wire::Payload& payload) {
    if (!payload) {
        log::error(log::kNetworking, "encode {}: {}", kind, payload.error().message);
        return std::nullopt;
    }
    return yrp_wire::viewer_packet(std::string(kind), *payload);
}

std::optional<std::vector<std::uint8_t>> encode_relay_frame(std::span<const std::uint8_t> prefix,
                                                            const yrp_wire::YrpDataPacket& packet) {
    auto bytes = yrp_wire::YrpDataPacket::serialize(packet);
    if (!bytes) {
        log::error(log::kNetworking, "encode {} envelope: {}", log::escape_control(packet.type), bytes.error().message);
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
    out.insert(out.end(), bytes->begin(), bytes->end());
    return out;
}

std::optional<std::vector<std::uint8_t>> build_mode_frame(std::uint8_t mode) {
    auto packet = yrp_wire::encode_ws_message(mode);
    if (!packet) return std::nullopt;
    return encode_relay_frame(kModePrefix, *packet);
}

}  // namespace nv::relay
