#pragma once
// Relay datagram framing: the kind bytes in front of each datagram and the envelope builders.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "yrp_wire/records_data_packet.h"
#include "yrp_wire/records_viewer_payloads.h"

namespace nv::relay {

inline constexpr std::uint8_t kStatePrefix[] = {0x01};
inline constexpr std::uint8_t kModePrefix[] = {0x02, 0x00};
inline constexpr std::uint8_t kOnairPrefix[] = {0x02, 0x02};
inline constexpr std::uint8_t kWaveformsPrefix[] = {0x02, 0x03};

// The envelope around a payload writer's result; nothing (after an ERROR line) when it failed.
std::optional<yrp_wire::YrpDataPacket> encode_relay_message(std::string_view kind, const yrp_wire::Payload& payload);

// The prefix followed by the encoded envelope; nothing (after an ERROR line) when encoding fails.
std::optional<std::vector<std::uint8_t>> encode_relay_frame(std::span<const std::uint8_t> prefix,
                                                            const yrp_wire::YrpDataPacket& packet);

// The "mode" envelope framed with 02 00.
std::optional<std::vector<std::uint8_t>> build_mode_frame(std::uint8_t mode);

}  // namespace nv::relay
