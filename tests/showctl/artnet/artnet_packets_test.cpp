#include "showctl/artnet/artnet_packets.h"

#include <gtest/gtest.h>

#include "showctl/artnet/art_dmx_builder.h"
#include "showctl/artnet/artnet_output.h"

namespace nv::showctl::artnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

using nv::test::artnet::art_dmx;

TEST(ArtnetPackets, DmxCarriesTheWholeFrame) {
    DmxFrame frame{};
    frame[0] = 255;
    frame[511] = 7;
    const auto p = build_dmx(0x0123, frame);
    ASSERT_EQ(p.size(), 530u);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 18),
              (Bytes{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0, 0, 0x23, 0x01, 0x02, 0x00}));
    EXPECT_EQ(p[18], 255);
    EXPECT_EQ(p[529], 7);
    EXPECT_EQ(build_dmx(0xFFFF, frame)[15], 0x7F);  // Net keeps 7 bits
}

TEST(ArtnetPackets, TimecodeBytesAndType) {
    const auto p = build_timecode(1, 2, 3, 4, 25.0);
    EXPECT_EQ(Bytes(p.begin(), p.end()),
              (Bytes{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x97, 0, 14, 0, 0, 4, 3, 2, 1, 1}));
    const std::pair<double, int> rates[] = {{24.0, 0}, {25.0, 1}, {29.97, 2}, {30.0, 3}, {23.976, 3}, {0.0, 3}};
    for (auto [rate, type] : rates) EXPECT_EQ(timecode_type(rate), type) << rate;
}

TEST(ArtnetPackets, WatchedSlot) {
    Bytes full(512, 0);
    full[0] = 3;
    full[511] = 9;
    struct Case {
        const char* name;
        Bytes datagram;
        std::uint16_t subnet, universe, channel;
        std::optional<std::uint8_t> expected;
    };
    Bytes no_zero = art_dmx(0x01, 0, 2, {3, 0});
    no_zero[7] = ' ';
    Bytes poll = art_dmx(0x01, 0, 2, {3, 0});
    poll[9] = 0x20;
    const Case cases[] = {
        {"first slot", art_dmx(0x01, 0, 2, {3, 0}), 0, 1, 0, 3},
        {"any Net", art_dmx(0x01, 5, 2, {3, 0}), 0, 1, 0, 3},
        {"other universe", art_dmx(0x02, 0, 2, {3, 0}), 0, 1, 0, std::nullopt},
        {"other subnet", art_dmx(0x11, 0, 2, {3, 0}), 0, 1, 0, std::nullopt},
        {"subnet 16 never", art_dmx(0x01, 0, 2, {3, 0}), 16, 1, 0, std::nullopt},
        {"universe 16 never", art_dmx(0x00, 1, 2, {3, 0}), 0, 16, 0, std::nullopt},
        {"last slot", art_dmx(0x01, 0, 512, full), 0, 1, 511, 9},
        {"beyond Length", art_dmx(0x01, 0, 2, {3, 0}), 0, 1, 511, std::nullopt},
        {"Length claims more than arrived", art_dmx(0x01, 0, 512, Bytes(20, 1)), 0, 1, 511, std::nullopt},
        {"Length limits the data", art_dmx(0x01, 0, 1, {3, 4}), 0, 1, 1, std::nullopt},
        {"ArtPoll", poll, 0, 1, 0, std::nullopt},
        {"no zero after the ID", no_zero, 0, 1, 0, std::nullopt},
        {"header only", art_dmx(0x01, 0, 0, {}), 0, 1, 0, std::nullopt},
        {"too short", Bytes{'A', 'r', 't'}, 0, 1, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(watched_slot(c.datagram, c.subnet, c.universe, c.channel), c.expected) << c.name;
}

constexpr std::uint32_t ip(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d);
}

TEST(ArtnetOutputTarget, BroadcastAddress) {
    auto iface = [](std::uint32_t address, std::uint32_t mask) {
        return platform::Ipv4Interface{"eth", address, mask, 0, true, false, true};
    };
    const InterfaceList lan =
        std::vector{iface(ip(192, 168, 1, 20), ip(255, 255, 255, 0)), iface(ip(10, 1, 2, 3), ip(255, 0, 0, 0)),
                    iface(ip(169, 254, 7, 9), ip(255, 255, 0, 0)), iface(ip(172, 16, 0, 1), ip(255, 255, 0, 0)),
                    iface(ip(192, 168, 9, 9), 0)};
    const InterfaceList unreadable = std::unexpected(std::string("no list"));
    struct Case {
        std::uint32_t address;
        const InterfaceList* list;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {ip(192, 168, 1, 20), &lan, ip(192, 168, 1, 255)},
        {ip(10, 1, 2, 3), &lan, ip(10, 255, 255, 255)},
        {ip(169, 254, 7, 9), &lan, ip(255, 255, 255, 255)},
        {ip(192, 168, 9, 9), &lan, ip(255, 255, 255, 255)},  // netmask 0
        {ip(172, 16, 4, 4), &lan, ip(172, 16, 255, 255)},    // not carried, inside a subnet
        {ip(192, 168, 5, 5), &lan, ip(192, 168, 5, 255)},    // in no subnet
        {ip(192, 168, 1, 20), &unreadable, ip(192, 168, 1, 255)},
    };
    for (const auto& c : cases) EXPECT_EQ(broadcast_for(c.address, *c.list), c.expected) << c.address;
}

}  // namespace
}  // namespace nv::showctl::artnet
