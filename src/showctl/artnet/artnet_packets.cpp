#include "showctl/artnet/artnet_packets.h"

#include <algorithm>
#include <cstring>

namespace nv::showctl::artnet {

namespace {

constexpr std::uint8_t kId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::uint16_t kOpDmx = 0x5000;
constexpr std::uint16_t kOpTimeCode = 0x9700;
constexpr std::uint8_t kProtocolVersion = 14;

void put_header(std::uint8_t* out, std::uint16_t opcode) {
    std::memcpy(out, kId, sizeof kId);
    out[8] = static_cast<std::uint8_t>(opcode & 0xFF);
    out[9] = static_cast<std::uint8_t>(opcode >> 8);
    out[10] = 0;
    out[11] = kProtocolVersion;
}

}  // namespace

std::vector<std::uint8_t> build_dmx(std::uint16_t universe, const DmxFrame& frame) {
    std::vector<std::uint8_t> out(kDmxHeader + kSlots, 0);
    put_header(out.data(), kOpDmx);
    out[12] = 0;  // sequencing off
    out[13] = 0;
    out[14] = static_cast<std::uint8_t>(universe & 0xFF);
    out[15] = static_cast<std::uint8_t>((universe >> 8) & 0x7F);
    out[16] = static_cast<std::uint8_t>(kSlots >> 8);
    out[17] = static_cast<std::uint8_t>(kSlots & 0xFF);
    std::copy(frame.begin(), frame.end(), out.begin() + kDmxHeader);
    return out;
}

std::uint8_t timecode_type(double frame_rate) {
    if (frame_rate == 24.0) return 0;
    if (frame_rate == 25.0) return 1;
    if (frame_rate == 29.97) return 2;
    return 3;
}

std::array<std::uint8_t, kTimecodeSize> build_timecode(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                                                       std::uint8_t frames, double frame_rate) {
    std::array<std::uint8_t, kTimecodeSize> out{};
    put_header(out.data(), kOpTimeCode);
    out[14] = frames;
    out[15] = seconds;
    out[16] = minutes;
    out[17] = hours;
    out[18] = timecode_type(frame_rate);
    return out;
}

std::optional<std::uint8_t> watched_slot(std::span<const std::uint8_t> d, std::uint16_t subnet, std::uint16_t universe,
                                         std::uint16_t channel) {
    if (d.size() < kDmxHeader || std::memcmp(d.data(), kId, sizeof kId) != 0) return std::nullopt;
    if ((d[8] | (d[9] << 8)) != kOpDmx) return std::nullopt;
    if ((d[14] >> 4) != subnet || (d[14] & 0x0F) != universe) return std::nullopt;
    const std::size_t declared = (static_cast<std::size_t>(d[16]) << 8) | d[17];
    const std::size_t length = std::min(d.size() - kDmxHeader, declared);
    if (channel >= length) return std::nullopt;
    return d[kDmxHeader + channel];
}

}  // namespace nv::showctl::artnet
