#include "relay/framing.h"

#include "core/log.h"

namespace nv::relay {

std::optional<yrp::YrpDataPacket> encode_relay_message(std::string_view kind, const yrp::Payload& payload) {
    if (!payload) {
        log::error(log::kNetworking, "encode {}: {}", kind, payload.error().message);
        return std::nullopt;
    }
    return yrp::viewer_packet(std::string(kind), *payload);
}

std::optional<std::vector<std::uint8_t>> encode_relay_frame(std::span<const std::uint8_t> prefix,
                                                            const yrp::YrpDataPacket& packet) {
    auto bytes = yrp::YrpDataPacket::serialize(packet);
    if (!bytes) {
        log::error(log::kNetworking, "encode {} envelope: {}", log::escape_control(packet.type), bytes.error().message);
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
    out.insert(out.end(), bytes->begin(), bytes->end());
    return out;
}

std::optional<std::vector<std::uint8_t>> build_mode_frame(std::uint8_t mode) {
    auto packet = yrp::encode_ws_message(mode);
    if (!packet) return std::nullopt;
    return encode_relay_frame(kModePrefix, *packet);
}

}  // namespace nv::relay
