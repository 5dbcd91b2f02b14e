// Byte-exact encodings of the records the program writes.
#include <gtest/gtest.h>

#include "core/msgpack_build.h"
#include "yrp_wire/records_cues.h"
#include "yrp_wire/records_data_packet.h"
#include "yrp_wire/records_payloads.h"

using namespace nv::yrp_wire;
using nv::test::hex_bytes;

namespace {

std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(RecordsGolden, LeaderDataPacket) {
    YrpDataPacket p{"leader", {}, 3, 0, 1, {1, 2, 3}};
    const auto want = cat({hex_bytes("86 a4"), text("Type"), hex_bytes("a6"), text("leader"), hex_bytes("a4"),
                           text("Hash"), hex_bytes("dc 00 20"), std::vector<std::uint8_t>(32, 0), hex_bytes("a5"),
                           text("Total"), hex_bytes("03 a5"), text("Order"), hex_bytes("00 ac"), text("TotalPackets"),
                           hex_bytes("01 a4"), text("Data"), hex_bytes("c4 03 01 02 03")});
    auto got = YrpDataPacket::serialize(p);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want);
    // The datagram the program sends is the kind byte 5 and these bytes; they read back unchanged.
    auto back = YrpDataPacket::deserialize(*got);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, p);
}

TEST(RecordsGolden, DataPacketHashBytesAndWideNumbers) {
    YrpDataPacket p{"waveform", {}, 1ull << 32, 70000, 300, std::vector<std::uint8_t>(300, 7)};
    for (std::size_t i = 0; i < 32; ++i) p.hash[i] = static_cast<std::uint8_t>(i * 8);
    auto got = YrpDataPacket::serialize(p);
    ASSERT_TRUE(got);
    // Hash bytes above 127 take 0xcc; Total takes uint 64, Order uint 32, TotalPackets uint 16, Data bin 16.
    const auto hash_start = got->begin() + 1 + 5 + 9 + 5 + 3;
    EXPECT_EQ(std::vector<std::uint8_t>(hash_start + 15, hash_start + 18), hex_bytes("78 cc 80"));
    const std::string tail(reinterpret_cast<const char*>(got->data()), got->size());
    EXPECT_NE(tail.find(std::string("\xa5Total\xcf\x00\x00\x00\x01\x00\x00\x00\x00", 15)), std::string::npos);
    EXPECT_NE(tail.find(std::string("\xa5Order\xce\x00\x01\x11\x70", 11)), std::string::npos);
    EXPECT_NE(tail.find(std::string("TotalPackets\xcd\x01\x2c", 15)), std::string::npos);
    EXPECT_NE(tail.find(std::string("Data\xc5\x01\x2c", 7)), std::string::npos);
    auto back = YrpDataPacket::deserialize(*got);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, p);
}

TEST(RecordsGolden, CuesPayloadOf75Bytes) {
    const std::string h = "0123456789ABCDEF0123456789abcdef";
    YrpCuesPayload p;
    std::copy(h.begin(), h.end(), p.hash.begin());
    p.cues.push_back(YrpCue{64.5f, "Drop", true});
    const auto want = cat({hex_bytes("82 a4 48 61 73 68 c4 20"), text(h),
                           hex_bytes("a4 43 75 65 73 91 83 a4 54 69 6d 65 ca 42 81 00 00 a4 4e 61 6d 65 a4 44 72 6f 70"
                                     "a6 48 6f 74 63 75 65 c3")});
    auto got = encode_cues_payload(p);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 75u);
    EXPECT_EQ(*got, want);
    auto back = decode_cues_payload(*got);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, p);
}

TEST(RecordsGolden, CuesPayloadHeaders) {
    YrpCuesPayload p;
    auto empty = encode_cues_payload(p);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->back(), 0x90);  // empty list

    p.cues = {YrpCue{1.0f, std::string(31, 'a'), false}, YrpCue{1.0f, std::string(32, 'b'), false}};
    auto got = encode_cues_payload(p);
    ASSERT_TRUE(got);
    const std::string s(got->begin(), got->end());
    EXPECT_NE(s.find("Name\xbf" + std::string(31, 'a')), std::string::npos);
    EXPECT_NE(s.find("Name\xd9\x20" + std::string(32, 'b')), std::string::npos);

    p.cues.assign(16, YrpCue{});
    got = encode_cues_payload(p);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::vector<std::uint8_t>(got->begin() + 45, got->begin() + 48), hex_bytes("dc 00 10"));
}

TEST(RecordsGolden, ModePayloads) {
    EXPECT_EQ(*encode_mode_payload(1), hex_bytes("81 a4 6d 6f 64 65 01"));
    EXPECT_EQ(*encode_mode_payload(0), hex_bytes("81 a4 6d 6f 64 65 00"));
}

TEST(RecordsGolden, DecksMessage) {
    EXPECT_EQ(*serialize_decks_message({}), cat({hex_bytes("81 a5"), text("decks"), hex_bytes("90")}));
    const AmbrelDeckWaveform d{2, "abc", "r1", 70000, 150.0};
    const auto want = cat({hex_bytes("81 a5"), text("decks"), hex_bytes("91 85 a4"), text("deck"), hex_bytes("02 a3"),
                           text("md5"), hex_bytes("a3"), text("abc"), hex_bytes("a3"), text("rev"), hex_bytes("a2"),
                           text("r1"), hex_bytes("a4"), text("size"), hex_bytes("ce 00 01 11 70 a8"), text("px_per_s"),
                           hex_bytes("cb 40 62 c0 00 00 00 00 00")});
    EXPECT_EQ(*serialize_decks_message(std::span(&d, 1)), want);
}

TEST(RecordsGolden, LeaderPayload) {
    const auto want = cat({hex_bytes("83 a8"), text("LiveDeck"), hex_bytes("03 a8"), text("Position"),
                           hex_bytes("cb 00 00 00 00 00 00 00 00 a7"), text("Project"), hex_bytes("a4"), text("Gala")});
    EXPECT_EQ(*serialize_leader_payload(3, 0.0, "Gala"), want);
}

TEST(RecordsGolden, WaveformData) {
    WaveformData wf;
    const std::string key = "d41d8cd98f00b204e9800998ecf8427e";
    std::copy(key.begin(), key.end(), wf.hash.begin());
    wf.data = {9, 8, 7};
    for (bool replace : {true, false}) {
        wf.replace = replace;
        const auto want = cat({hex_bytes("83 a4"), text("Hash"), hex_bytes("c4 20"), text(key), hex_bytes("a4"),
                               text("Data"), hex_bytes("c4 03 09 08 07 a7"), text("Replace"),
                               hex_bytes(replace ? "c3" : "c2")});
        auto got = WaveformData::serialize(wf);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, want);
        auto back = WaveformData::deserialize(*got);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, wf);
    }
    // A large file takes bin 32.
    wf.data.assign(70000, 1);
    auto big = WaveformData::serialize(wf);
    ASSERT_TRUE(big);
    EXPECT_EQ(std::vector<std::uint8_t>(big->begin() + 45, big->begin() + 50), hex_bytes("c6 00 01 11 70"));
}
