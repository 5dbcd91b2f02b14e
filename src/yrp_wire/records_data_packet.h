#pragma once
// `YrpDataPacket`: the envelope of every typed blob (YRP data transfers, WebSocket frames,
// relay messages). The writer's byte layout is fixed; the reader accepts the usual forms.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "yrp_wire/records_common.h"

namespace nv::yrp_wire {

struct YrpDataPacket {
    std::string type;
    Hash32 hash{};
    std::uint64_t total = 0;
    std::uint32_t order = 0;
    std::uint32_t total_packets = 0;  // 0 when the sender did not give it
    std::vector<std::uint8_t> data;

    // Map of six entries; `Hash` as an array of 32 integers, `Data` as bin.
    static std::expected<std::vector<std::uint8_t>, DecodeError> serialize(const YrpDataPacket& packet);
    // The datagram that carries it: the kind byte 5, then the serialized record.
    static std::expected<std::vector<std::uint8_t>, DecodeError> serialize_datagram(const YrpDataPacket& packet);
    static std::expected<YrpDataPacket, DecodeError> deserialize(std::span<const std::uint8_t> bytes);
    bool operator==(const YrpDataPacket&) const = default;
};

}  // namespace nv::yrp_wire
