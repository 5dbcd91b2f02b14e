#pragma once
// E1.31 (sACN) data packets: the 638-byte frames we send, and the checked reading of frames
// we receive.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nv::showctl::sacn {

inline constexpr std::uint16_t kPort = 5568;
inline constexpr std::size_t kSlots = 512;
inline constexpr std::size_t kPacketSize = 638;
inline constexpr std::uint8_t kStreamTerminated = 0x40;

using Cid = std::array<std::uint8_t, 16>;
using Slots = std::array<std::uint8_t, kSlots>;
using Packet = std::array<std::uint8_t, kPacketSize>;

// 239.255.hi.lo, host order.
std::uint32_t multicast_group(std::uint16_t universe);

// The source name cut at a character boundary to at most 63 bytes.
std::string_view source_name_field(std::string_view name);

Packet build_data_packet(const Cid& cid, std::string_view source_name, std::uint16_t universe, std::uint8_t sequence,
                         std::uint8_t options, const Slots& slots);

// One received DMX data frame: the slot values after the START code, slot 1 first.
struct DataFrame {
    std::uint16_t universe = 0;
    std::uint8_t start_code = 0;
    std::span<const std::uint8_t> slots;
};

// Reads a datagram as an E1.31 data packet; every vector, length and count is checked first.
std::optional<DataFrame> parse_data_packet(std::span<const std::uint8_t> datagram);

}  // namespace nv::showctl::sacn
