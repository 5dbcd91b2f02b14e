#pragma once
// Art-Net 4 packets: the ArtDmx and ArtTimeCode we send and the ArtDmx slot we watch.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nv::showctl::artnet {

inline constexpr std::uint16_t kPort = 6454;
inline constexpr std::size_t kSlots = 512;
inline constexpr std::size_t kDmxHeader = 18;
inline constexpr std::size_t kTimecodeSize = 19;

using DmxFrame = std::array<std::uint8_t, kSlots>;

// ArtDmx of 530 bytes carrying the whole frame; `universe` is a 15-bit Port-Address.
std::vector<std::uint8_t> build_dmx(std::uint16_t universe, const DmxFrame& frame);

// Type 0 at 24, 1 at 25, 2 at 29.97 (drop-frame), 3 at any other rate.
std::uint8_t timecode_type(double frame_rate);

std::array<std::uint8_t, kTimecodeSize> build_timecode(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                                                       std::uint8_t frames, double frame_rate);

// The watched slot of an ArtDmx for `subnet`/`universe` (any Net), or nothing when the datagram
// is not such a packet or its data does not reach `channel` (counted from 0).
std::optional<std::uint8_t> watched_slot(std::span<const std::uint8_t> datagram, std::uint16_t subnet,
                                         std::uint16_t universe, std::uint16_t channel);

}  // namespace nv::showctl::artnet
