#pragma once
// The three state records a YRP sender publishes, identical on the network and in shared memory.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "yrp_wire/records_common.h"

namespace nv::yrp_wire {

struct YrpControlPacket {
    double upfader_a = 0.0;
    double upfader_b = 0.0;
    double upfader_c = 0.0;
    double upfader_d = 0.0;
    double upfader_e = 0.0;
    double upfader_f = 0.0;
    double crossfader = 0.0;
    std::uint8_t serato_active = 0;
    std::string app_state;

    static std::expected<YrpControlPacket, DecodeError> deserialize(std::span<const std::uint8_t> bytes);
    bool operator==(const YrpControlPacket&) const = default;
};

struct YrpTimePacket {
    double position = 0.0;
    double position2 = 0.0;
    double pitch = 0.0;
    double normalized_position = 0.0;
    double bpm = 0.0;
    double length = 0.0;
    float eq_low = 0.0f;
    float eq_mid = 0.0f;
    float eq_high = 0.0f;
    std::uint8_t deck = 0;
    std::uint8_t beat = 0;
    std::optional<std::uint8_t> ord;

    static std::expected<YrpTimePacket, DecodeError> deserialize(std::span<const std::uint8_t> bytes);
    bool operator==(const YrpTimePacket&) const = default;
};

struct YrpMetadataPacket {
    std::uint8_t deck = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string file_path;

    static std::expected<YrpMetadataPacket, DecodeError> deserialize(std::span<const std::uint8_t> bytes);
    bool operator==(const YrpMetadataPacket&) const = default;
};

}  // namespace nv::yrp_wire
