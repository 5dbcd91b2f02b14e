#include <gtest/gtest.h>

#include "yrp_wire/records_common.h"

using namespace nv::yrp_wire;

namespace {
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(RecordsCommon, RecognisesDatagrams) {
    EXPECT_FALSE(recognise_datagram({}));
    EXPECT_FALSE(recognise_datagram(std::vector<std::uint8_t>{0x03}));
    EXPECT_FALSE(recognise_datagram(std::vector<std::uint8_t>{0x06, 0x80}));
    auto player = recognise_datagram(std::vector<std::uint8_t>{0x03, 0x02, 0x09});
    ASSERT_TRUE(player);
    EXPECT_EQ(player->kind, YrpPacketKind::PlayerNumber);
    EXPECT_EQ(player->player_number, 2);
    const std::vector<std::uint8_t> event{0x04, 0x80};
    auto deck = recognise_datagram(event);
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->kind, YrpPacketKind::DeckEvent);
    EXPECT_EQ(deck->body.size(), 1u);
    EXPECT_EQ(deck->body.data(), event.data() + 1);
    auto empty_body = recognise_datagram(std::vector<std::uint8_t>{0x00});
    ASSERT_TRUE(empty_body);
    EXPECT_TRUE(empty_body->body.empty());
}

TEST(RecordsCommon, HashTextAndTrackKey) {
    EXPECT_EQ(hash_text_from_bytes(bytes("0123456789ABCDEF0123456789abcdef")), "0123456789abcdef0123456789abcdef");
    std::string padded = "0123456789abcdef0123456789abcde";
    padded.push_back('\0');
    EXPECT_EQ(hash_text_from_bytes(bytes(padded)), std::nullopt);
    EXPECT_EQ(hash_text_from_bytes(bytes(std::string(32, ' '))), std::nullopt);
    EXPECT_EQ(hash_text_from_bytes(bytes("0123456789abcdef0123456789abcd\xc3\x28")), std::nullopt);
    EXPECT_EQ(hash_text_from_bytes(bytes("0123456789abcdef0123456789abcdeg")), std::nullopt);
    EXPECT_EQ(hash_text_from_bytes(bytes("0123")), std::nullopt);

    // The key of a title survives the trip through a record's hash field.
    const std::string key = track_key("Song — Title");
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(track_key(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hash_text_from_bytes(hash_from_key(key)), key);
    EXPECT_EQ(hash_from_key("short"), Hash32{});

    Hash32 h{};
    h[0] = 0xab;
    h[31] = 0x01;
    EXPECT_EQ(hash_to_hex(h), "ab" + std::string(60, '0') + "01");
}
