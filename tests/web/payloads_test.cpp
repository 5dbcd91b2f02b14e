// The viewer and relay payloads byte for byte, and the frames a session sends.
// g++ 12 sees a one-byte vector grown by insert as an out-of-bounds copy.
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#include <gtest/gtest.h>

#include "web/ws_frames.h"
#include "yrp_wire/records_viewer_payloads.h"

namespace nv::web {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes key(std::string_view k) {
    Bytes b{static_cast<std::uint8_t>(0xA0 + k.size())};
    b.insert(b.end(), k.begin(), k.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ViewerFrames, TimecodeFrameIsTheWorkedExampleOf120Bytes) {
    const Bytes payload = cat({{0x84}, key("hour"), {1}, key("minute"), {2}, key("second"), {3}, key("frame"), {4}});
    ASSERT_EQ(payload.size(), 30u);
    Bytes envelope = cat({{0x86},
                          key("Type"),
                          key("timecode"),
                          key("Hash"),
                          {0xDC, 0x00, 0x20},
                          Bytes(32, 0),
                          key("Total"),
                          {1},
                          key("Order"),
                          {0},
                          key("TotalPackets"),
                          {1},
                          key("Data"),
                          {0xC4, 0x1E},
                          payload});
    ASSERT_EQ(envelope.size(), 120u);
    auto frame = frame_for_event(msg::web::Timecode{1, 2, 3, 4, 29.97f});
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, envelope);
}

TEST(ViewerFrames, ModeFrameCarriesTheSevenBytePayload) {
    auto frame = mode_frame(1);
    ASSERT_TRUE(frame);
    auto packet = yrp_wire::YrpDataPacket::deserialize(*frame);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->type, "mode");
    EXPECT_EQ(packet->data, (Bytes{0x81, 0xA4, 'm', 'o', 'd', 'e', 0x01}));
    EXPECT_EQ(packet->total_packets, 1u);
}

TEST(ViewerFrames, ChatFrameCarriesTheEncryptedDataUnchanged) {
    const Bytes data{1, 2, 3, 4, 5};
    auto frame = frame_for_event(msg::web::Chat{data});
    ASSERT_TRUE(frame);
    auto packet = yrp_wire::YrpDataPacket::deserialize(*frame);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->type, "chat");
    EXPECT_EQ(packet->data, data);
}

struct PayloadCase {
    const char* name;
    yrp_wire::Payload actual;
    Bytes expected;
};

TEST(ViewerPayloads, FieldsTakeTheirShortestForms) {
    const std::string title32(32, 't');
    const PayloadCase cases[] = {
        {"cue time 200 is uint8, beat false", yrp_wire::serialize_cue_message({"", 200, false}),
         cat({{0x83}, key("name"), {0xA0}, key("time"), {0xCC, 0xC8}, key("beat"), {0xC2}})},
        {"cue time 127 is a fixint", yrp_wire::serialize_cue_message({"A", 127, true}),
         cat({{0x83}, key("name"), {0xA1, 'A'}, key("time"), {0x7F}, key("beat"), {0xC3}})},
        {"track without times writes nil", yrp_wire::serialize_track_message({"", "", std::nullopt, std::nullopt}),
         cat({{0x84}, key("title"), {0xA0}, key("artist"), {0xA0}, key("elapsed"), {0xC0}, key("remaining"), {0xC0}})},
        {"onair levels as an array of uints", yrp_wire::serialize_onair_message({1, 2, {0, 128, 255}}),
         cat({{0x83}, key("session"), {1}, key("seq"), {2}, key("levels"), {0x93, 0x00, 0xCC, 0x80, 0xCC, 0xFF}})},
        {"deck: 9 entries, artist last, 8-bit field of 200 as uint8",
         yrp_wire::serialize_deck_message({6, "", 0.0, 0.0, 200, 0, 0, 0, "a"}),
         cat({{0x89},
              key("deck"),
              {6},
              key("title"),
              {0xA0},
              key("elapsed"),
              {0xCB, 0, 0, 0, 0, 0, 0, 0, 0},
              key("remaining"),
              {0xCB, 0, 0, 0, 0, 0, 0, 0, 0},
              key("hour"),
              {0xCC, 0xC8},
              key("minute"),
              {0},
              key("second"),
              {0},
              key("frame"),
              {0},
              key("artist"),
              {0xA1, 'a'}})},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.actual) << c.name;
        EXPECT_EQ(*c.actual, c.expected) << c.name;
    }
    auto long_title = yrp_wire::serialize_track_message({title32, "", 1.5, 2.5});
    ASSERT_TRUE(long_title);
    const Bytes head = cat({{0x84}, key("title"), {0xD9, 32}});
    EXPECT_TRUE(std::equal(head.begin(), head.end(), long_title->begin()));
}

TEST(ViewerPayloads, RelayRecordsAddTs23AndFps32BeforeTheArtist) {
    auto deck = yrp_wire::serialize_relay_deck_message({1, "", 0, 0, 0, 0, 0, 0, 8388607, 29.97f, ""});
    ASSERT_TRUE(deck);
    EXPECT_EQ((*deck)[0], 0x8B);
    const Bytes tail = cat({key("ts23"), {0xCE, 0x00, 0x7F, 0xFF, 0xFF}, key("fps")});
    EXPECT_NE(std::search(deck->begin(), deck->end(), tail.begin(), tail.end()), deck->end());
    auto tc = yrp_wire::serialize_relay_timecode_message({1, 2, 3, 4, 5, 30.0f});
    ASSERT_TRUE(tc);
    EXPECT_EQ((*tc)[0], 0x86);
    const Bytes fps = cat({key("fps"), {0xCA, 0x41, 0xF0, 0x00, 0x00}});
    EXPECT_TRUE(std::equal(fps.rbegin(), fps.rend(), tc->rbegin()));
}

}  // namespace
}  // namespace nv::web
