#include "showctl/sacn/sacn_packet.h"

#include <gtest/gtest.h>

#include "showctl/control_input.h"

namespace nv::showctl::sacn {
namespace {

using Bytes = std::vector<std::uint8_t>;

Cid test_cid() {
    Cid c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>(0xA0 + i);
    return c;
}

TEST(SacnPacket, LayoutOfADataPacket) {
    Slots slots{};
    slots[0] = 1;
    slots[511] = 2;
    const auto p = build_data_packet(test_cid(), "Nembra Viewer 4.3.15", 0x0102, 7, kStreamTerminated, slots);
    const Bytes head(p.begin(), p.begin() + 22);
    EXPECT_EQ(head,
              (Bytes{0x00, 0x10, 0, 0, 'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0, 0x72, 0x6E, 0, 0, 0, 4}));
    EXPECT_EQ(p[22], 0xA0);
    EXPECT_EQ(p[38], 0x72);
    EXPECT_EQ(p[39], 0x58);
    EXPECT_EQ(p[43], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[44])), "Nembra Viewer 4.3.15");
    EXPECT_EQ(p[107], 0);
    EXPECT_EQ(p[108], 100);
    EXPECT_EQ(p[111], 7);
    EXPECT_EQ(p[112], 0x40);
    EXPECT_EQ(p[113], 1);
    EXPECT_EQ(p[114], 2);
    EXPECT_EQ(Bytes(p.begin() + 115, p.begin() + 126), (Bytes{0x72, 0x0B, 2, 0xA1, 0, 0, 0, 1, 0x02, 0x01, 0}));
    EXPECT_EQ(p[126], 1);
    EXPECT_EQ(p[637], 2);
}

TEST(SacnPacket, SourceNameIsCutAtACharacterBoundary) {
    const std::string ascii(70, 'a');
    EXPECT_EQ(source_name_field(ascii).size(), 63u);
    // 62 ASCII bytes then a two-byte character: keeping it would need 64 bytes.
    const std::string wide = std::string(62, 'a') + "\xC3\xA9" + "b";
    EXPECT_EQ(source_name_field(wide), std::string(62, 'a'));
    const auto p = build_data_packet(test_cid(), ascii, 1, 1, 0, Slots{});
    EXPECT_EQ(p[44 + 62], 'a');
    EXPECT_EQ(p[44 + 63], 0);
}

TEST(SacnPacket, MulticastGroups) {
    EXPECT_EQ(multicast_group(1), 0xEFFF0001u);
    EXPECT_EQ(multicast_group(256), 0xEFFF0100u);
    EXPECT_EQ(multicast_group(63999), 0xEFFFF9FFu);
}

TEST(SacnPacket, ParsesOnlyConsistentDataPackets) {
    Slots slots{};
    slots[4] = 42;
    const auto good = build_data_packet(test_cid(), "src", 9, 1, 0, slots);
    auto frame = parse_data_packet(good);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->universe, 9);
    EXPECT_EQ(frame->start_code, 0);
    ASSERT_EQ(frame->slots.size(), 512u);
    EXPECT_EQ(frame->slots[4], 42);

    // A shorter packet with 3 slots and lengths that agree.
    Bytes short_packet(good.begin(), good.begin() + 129);
    auto set_len = [](Bytes& b, std::size_t at, std::size_t len) {
        b[at] = static_cast<std::uint8_t>(0x70 | (len >> 8));
        b[at + 1] = static_cast<std::uint8_t>(len);
    };
    set_len(short_packet, 16, 129 - 16);
    set_len(short_packet, 38, 129 - 38);
    set_len(short_packet, 115, 129 - 115);
    short_packet[123] = 0;
    short_packet[124] = 4;
    frame = parse_data_packet(short_packet);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->slots.size(), 3u);

    const std::pair<std::size_t, std::uint8_t> corruptions[] = {
        {1, 0x11},    // preamble
        {4, 'X'},     // packet identifier
        {17, 0x00},   // root length
        {21, 8},      // root vector (extended)
        {39, 0x00},   // framing length
        {43, 3},      // framing vector
        {116, 0x00},  // DMP length
        {117, 1},     // DMP vector
        {118, 0xA0},  // address and data type
        {122, 2},     // address increment
        {124, 0x02},  // property value count larger than the data
    };
    for (auto [offset, value] : corruptions) {
        Bytes bad(good.begin(), good.end());
        bad[offset] = value;
        EXPECT_FALSE(parse_data_packet(bad)) << offset;
    }
    EXPECT_FALSE(parse_data_packet(Bytes(good.begin(), good.begin() + 125)));
    Bytes oversized(good.begin(), good.end());
    oversized.push_back(0);
    EXPECT_FALSE(parse_data_packet(oversized));
}

// The live-deck slot rule shared by the Art-Net and sACN inputs.
TEST(SlotWatch, PublishesChangesFromZeroToSix) {
    struct Case {
        std::vector<std::uint8_t> values;
        std::vector<double> published;
    };
    const Case cases[] = {
        {{3, 3, 3}, {3}}, {{3, 200, 3}, {3, 3}},      {{3, 7, 4}, {3, 4}},
        {{0}, {0}},       {{3, 10, 3, 4}, {3, 3, 4}}, {{7, 7, 6}, {6}},
    };
    for (const auto& c : cases) {
        SlotWatch watch;
        std::vector<double> got;
        for (auto v : c.values)
            if (auto e = watch.take(v)) {
                const auto& n = std::get<msg::NumericEvent>(*e);
                EXPECT_EQ(n.id, msg::kEventSelectLiveDeck);
                EXPECT_EQ(n.parameter, 0u);
                got.push_back(n.value);
            }
        EXPECT_EQ(got, c.published);
    }
}

}  // namespace
}  // namespace nv::showctl::sacn
