#include "showctl/sacn/sacn_packet.h"

#include <algorithm>
#include <cstring>

#include "core/utf8.h"

namespace nv::showctl::sacn {

namespace {

constexpr std::uint8_t kAcnId[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr std::uint32_t kRootData = 4;
constexpr std::uint32_t kFramingData = 2;
constexpr std::uint8_t kDmpSetProperty = 2;
constexpr std::uint8_t kDmpAddressType = 0xA1;
constexpr std::size_t kHeader = 126;  // up to and including the START code

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v >> 16));
    put16(p + 2, static_cast<std::uint16_t>(v));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t get32(const std::uint8_t* p) { return (static_cast<std::uint32_t>(get16(p)) << 16) | get16(p + 2); }
// Flags 0x7 in the top nibble, the PDU length from `offset` to the end of the packet.
std::uint16_t flags_length(std::size_t total, std::size_t offset) {
    return static_cast<std::uint16_t>(0x7000 | (total - offset));
}

}  // namespace

std::uint32_t multicast_group(std::uint16_t universe) { return 0xEFFF0000u | universe; }

std::string_view source_name_field(std::string_view name) { return core::utf8_first_bytes(name, 63); }

Packet build_data_packet(const Cid& cid, std::string_view source_name, std::uint16_t universe, std::uint8_t sequence,
                         std::uint8_t options, const Slots& slots) {
    Packet p{};
    put16(&p[0], 0x0010);
    put16(&p[2], 0);
    std::memcpy(&p[4], kAcnId, sizeof kAcnId);
    put16(&p[16], flags_length(kPacketSize, 16));
    put32(&p[18], kRootData);
    std::copy(cid.begin(), cid.end(), p.begin() + 22);
    put16(&p[38], flags_length(kPacketSize, 38));
    put32(&p[40], kFramingData);
    const auto name = source_name_field(source_name);
    std::memcpy(&p[44], name.data(), name.size());
    p[108] = 100;  // priority
    put16(&p[109], 0);
    p[111] = sequence;
    p[112] = options;
    put16(&p[113], universe);
    put16(&p[115], flags_length(kPacketSize, 115));
    p[117] = kDmpSetProperty;
    p[118] = kDmpAddressType;
    put16(&p[119], 0);
    put16(&p[121], 1);
    put16(&p[123], kSlots + 1);
    p[125] = 0;  // START code
    std::copy(slots.begin(), slots.end(), p.begin() + kHeader);
    return p;
}

std::optional<DataFrame> parse_data_packet(std::span<const std::uint8_t> d) {
    const std::size_t n = d.size();
    if (n < kHeader || n > kPacketSize) return std::nullopt;
    const std::uint8_t* p = d.data();
    if (get16(p) != 0x0010 || get16(p + 2) != 0 || std::memcmp(p + 4, kAcnId, sizeof kAcnId) != 0) return std::nullopt;
    // Each PDU's length must run exactly to the end of the datagram.
    if ((get16(p + 16) & 0x0FFF) != n - 16 || get32(p + 18) != kRootData) return std::nullopt;
    if ((get16(p + 38) & 0x0FFF) != n - 38 || get32(p + 40) != kFramingData) return std::nullopt;
    if ((get16(p + 115) & 0x0FFF) != n - 115 || p[117] != kDmpSetProperty || p[118] != kDmpAddressType)
        return std::nullopt;
    if (get16(p + 119) != 0 || get16(p + 121) != 1) return std::nullopt;
    const std::size_t count = get16(p + 123);  // START code included
    if (count < 1 || count != n - 125) return std::nullopt;
    DataFrame frame;
    frame.universe = get16(p + 113);
    frame.start_code = p[125];
    frame.slots = d.subspan(kHeader, count - 1);
    return frame;
}

}  // namespace nv::showctl::sacn
