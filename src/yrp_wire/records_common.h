#pragma once
// What every YRP record shares: the datagram framing, the 32-byte hash field and the track key.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/msgpack_error.h"

namespace nv::yrp_wire {

using DecodeError = core::msgpack::Error;
using Hash32 = std::array<std::uint8_t, 32>;

enum class YrpPacketKind : std::uint8_t {
    Control = 0,
    Time = 1,
    Metadata = 2,
    PlayerNumber = 3,
    DeckEvent = 4,
    DataPacket = 5,
};

// A recognised datagram: its kind and the body after the kind byte. For `PlayerNumber` the body
// is not MessagePack; `player_number` holds its first byte.
struct YrpDatagram {
    YrpPacketKind kind = YrpPacketKind::Control;
    std::span<const std::uint8_t> body;
    std::uint8_t player_number = 0;
};

// Nothing for an empty datagram, a kind above 5, or a `PlayerNumber` datagram without its byte.
std::optional<YrpDatagram> recognise_datagram(std::span<const std::uint8_t> datagram);

// The track key held in a 32-byte hash field (hex digits in either case, lowered), or nothing
// when any byte is not an ASCII hex digit.
std::optional<std::string> hash_text_from_bytes(std::span<const std::uint8_t> hash);

// The 64 lowercase hex digits of a 32-byte hash field, whatever its bytes.
std::string hash_to_hex(std::span<const std::uint8_t> hash);

// The track key of a title: lowercase hex MD5 of its UTF-8 bytes.
std::string track_key(std::string_view title);

// The 32 ASCII bytes of a 32-character key; all zeros when the text is not 32 bytes long.
Hash32 hash_from_key(std::string_view key);

}  // namespace nv::yrp_wire
