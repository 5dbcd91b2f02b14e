#pragma once
// Deck events: `YrpDeckEventPacket` arrives in kind-4 datagrams, `DeckEventPacket` in the
// local events ring. Same three fields and rules; each names itself in its error texts.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "yrp_wire/records_common.h"

namespace nv::yrp_wire {

struct YrpDeckEventPacket {
    std::string event;
    std::uint8_t deck = 0;
    std::vector<double> values;

    static std::expected<YrpDeckEventPacket, DecodeError> deserialize(std::span<const std::uint8_t> bytes);
    bool operator==(const YrpDeckEventPacket&) const = default;
};

struct DeckEventPacket {
    std::string event;
    std::uint8_t deck = 0;  // the sender's player, counted from 0
    std::vector<double> values;

    static std::expected<DeckEventPacket, DecodeError> deserialize(std::span<const std::uint8_t> bytes);
    bool operator==(const DeckEventPacket&) const = default;
};

}  // namespace nv::yrp_wire
