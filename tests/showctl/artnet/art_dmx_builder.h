#pragma once
// ArtDmx datagrams as a desk sends them, for tests of the Art-Net readers.
#include <cstdint>
#include <vector>

namespace nv::test::artnet {

// `length` is the header's Length field; it may differ from the data actually appended.
inline std::vector<std::uint8_t> art_dmx(std::uint8_t sub_uni, std::uint8_t net, std::uint16_t length,
                                         const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = {'A',
                                     'r',
                                     't',
                                     '-',
                                     'N',
                                     'e',
                                     't',
                                     0,
                                     0x00,
                                     0x50,
                                     0,
                                     14,
                                     0,
                                     0,
                                     sub_uni,
                                     net,
                                     static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length)};
    for (auto b : data) out.push_back(b);
    return out;
}

// Length matching the data.
inline std::vector<std::uint8_t> art_dmx(std::uint8_t sub_uni, std::uint8_t net,
                                         const std::vector<std::uint8_t>& data) {
    return art_dmx(sub_uni, net, static_cast<std::uint16_t>(data.size()), data);
}

}  // namespace nv::test::artnet
