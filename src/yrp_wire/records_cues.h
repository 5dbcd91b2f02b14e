#pragma once
// Cue records: `CuesPacket` (a local sender's cue slot) and `YrpCuesPayload` (a "cues" transfer,
// and the only form the cue cache file holds).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yrp_wire/records_common.h"

namespace nv::yrp_wire {

struct Cue {
    double time = 0.0;
    std::string name;
    bool hotcue = false;
    std::uint8_t slot = 0;
    bool operator==(const Cue&) const = default;
};

struct CuesPacket {
    std::uint8_t deck = 0;
    std::string hash;
    std::vector<Cue> cues;
    bool operator==(const CuesPacket&) const = default;
};

struct YrpCue {
    float time = 0.0f;
    std::string name;
    bool hotcue = false;
    bool operator==(const YrpCue&) const = default;
};

struct YrpCuesPayload {
    Hash32 hash{};
    std::vector<YrpCue> cues;
    bool operator==(const YrpCuesPayload&) const = default;
};

std::expected<YrpCuesPayload, DecodeError> decode_cues_payload(std::span<const std::uint8_t> bytes);
std::expected<CuesPacket, DecodeError> decode_cues_packet(std::span<const std::uint8_t> bytes);

// The cached form of a slot's cues; nothing when the deck's track key is not 32 bytes long.
std::optional<YrpCuesPayload> cues_payload_from_packet(const CuesPacket& packet, std::string_view track_key);

std::expected<std::vector<std::uint8_t>, DecodeError> encode_cues_payload(const YrpCuesPayload& payload);

}  // namespace nv::yrp_wire
