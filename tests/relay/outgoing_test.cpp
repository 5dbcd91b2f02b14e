// What the relay client sends: presence, update datagrams and on-air pacing.
#include "relay/outgoing.h"

#include <gtest/gtest.h>

#include "relay/framing.h"
#include "yrp_wire/records_data_packet.h"
#include "yrp_wire/records_viewer_payloads.h"

namespace nv::relay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RelayPresence, TwentySevenBytesWithRoleFlagStartAndIdentity) {
    SenderId id{};
    for (int i = 0; i < 16; ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
    const Frame primary = build_presence(0, 0x0102030405060708ull, id);
    const Frame expected{0x03, 0x02, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xA0, 0xA1, 0xA2,
                         0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    EXPECT_EQ(primary, expected);
    for (std::uint8_t role : {1, 2, 255}) {
        const Frame backup = build_presence(role, 0, id);
        ASSERT_EQ(backup.size(), 27u);
        EXPECT_EQ(backup[2], 1);
    }
}

// The envelope after `prefix`, checked for the viewer envelope's fixed fields.
yrp_wire::YrpDataPacket open_frame(const std::optional<Frame>& frame, std::vector<std::uint8_t> prefix) {
    EXPECT_TRUE(frame.has_value());
    if (!frame) return {};
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), frame->begin()));
    auto packet = yrp_wire::YrpDataPacket::deserialize(std::span(*frame).subspan(prefix.size()));
    EXPECT_TRUE(packet.has_value());
    if (!packet) return {};
    EXPECT_EQ(packet->hash, yrp_wire::Hash32{});
    EXPECT_EQ(packet->total, 1u);
    EXPECT_EQ(packet->total_packets, 1u);
    return *packet;
}

TEST(RelayUpdates, EachKindBecomesOneFramedEnvelope) {
    const auto ts = [] { return 0x123456u; };
    {
        auto p = open_frame(build_update_frame(msg::web::Timecode{1, 2, 3, 4, 29.97f}, ts), {0x01});
        EXPECT_EQ(p.type, "timecode");
        EXPECT_EQ(p.data, *yrp_wire::serialize_relay_timecode_message({1, 2, 3, 4, 0x123456u, 29.97f}));
        // fps travels as a 32-bit float: the last value is 0xCA and four bytes.
        ASSERT_GE(p.data.size(), 5u);
        EXPECT_EQ(p.data[p.data.size() - 5], 0xCA);
    }
    {
        auto p = open_frame(build_update_frame(msg::web::Cue{true, 16, "Drop"}, ts), {0x01});
        EXPECT_EQ(p.type, "cue");
        EXPECT_EQ(p.data, *yrp_wire::serialize_cue_message({"Drop", 16, true}));
    }
    {
        auto p = open_frame(build_update_frame(msg::web::Mode{1}, ts), {0x02, 0x00});
        EXPECT_EQ(p, *yrp_wire::encode_ws_message(1));
    }
    EXPECT_FALSE(build_update_frame(msg::web::Chat{{1, 2, 3}}, ts).has_value());
}

TEST(RelayUpdates, DeckTextsAreCutByCharactersTrackTextsAreNot) {
    std::string title;
    for (int i = 0; i < 200; ++i) title += (i % 2 ? "é" : "a");  // two-byte characters in between
    const std::string artist(100, 'b');
    msg::web::Deck deck{3, 1, 2, 3, 4, 25.0f, 10.5, 20.25, title, artist};
    int reads = 0;
    auto p = open_frame(build_update_frame(deck,
                                           [&] {
                                               ++reads;
                                               return 77u;
                                           }),
                        {0x01});
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(p.type, "deck");
    yrp_wire::RelayDeckMessage m{
        3, std::string(title.begin(), title.begin() + 192), 10.5, 20.25, 1, 2, 3, 4, 77u, 25.0f, std::string(64, 'b')};
    EXPECT_EQ(p.data, *yrp_wire::serialize_relay_deck_message(m));
    ASSERT_FALSE(p.data.empty());
    EXPECT_EQ(p.data[0], 0x8B);  // a map of 11 keys

    auto t =
        open_frame(build_update_frame(msg::web::Track{title, artist, 1.0, std::nullopt}, [] { return 0u; }), {0x01});
    EXPECT_EQ(t.type, "track");
    EXPECT_EQ(t.data, *yrp_wire::serialize_track_message({title, artist, 1.0, std::nullopt}));
}

TEST(RelayOnAir, FirstLevelsCarrySeqZeroAndEqualLevelsChangeNothing) {
    OnAirState s;
    s.session = 0xDEADBEEF;
    EXPECT_FALSE(build_onair_message(s).has_value());
    const Clock::time_point t0{};
    EXPECT_FALSE(on_air_pace(s, t0 + 1s));

    on_air_levels_changed(s, std::vector<std::uint8_t>{10, 0, 255});
    EXPECT_EQ(s.seq, 0u);
    auto p = open_frame(build_onair_message(s), {0x02, 0x02});
    EXPECT_EQ(p.type, "onair");
    EXPECT_EQ(p.data, *yrp_wire::serialize_onair_message({0xDEADBEEF, 0, {10, 0, 255}}));

    EXPECT_TRUE(on_air_pace(s, t0 + 1s));
    on_air_levels_changed(s, std::vector<std::uint8_t>{10, 0, 255});
    on_air_levels_changed(s, std::nullopt);
    EXPECT_EQ(s.seq, 0u);
    EXPECT_FALSE(s.dirty);
}

TEST(RelayOnAir, PacingOnTheTicks) {
    // Runs the 25 ms ticks from `from` to `to` and lists the offsets (ms from t0) of the sends.
    const Clock::time_point t0{};
    OnAirState s;
    auto run = [&](int from, int to) {
        std::vector<int> sent;
        for (int ms = from; ms <= to; ms += 25)
            if (on_air_pace(s, t0 + std::chrono::milliseconds(ms))) sent.push_back(ms);
        return sent;
    };
    on_air_levels_changed(s, std::vector<std::uint8_t>{1});
    EXPECT_EQ(run(0, 0), std::vector<int>{0});
    // Two changes 40 ms apart: the first at the next tick, the second once 100 ms have passed.
    on_air_levels_changed(s, std::vector<std::uint8_t>{2});
    EXPECT_EQ(run(125, 125), std::vector<int>{125});
    on_air_levels_changed(s, std::vector<std::uint8_t>{3});  // at 165 ms
    EXPECT_EQ(run(175, 200), std::vector<int>{});
    EXPECT_EQ(run(225, 225), std::vector<int>{225});
    EXPECT_EQ(s.seq, 2u);
    // Repeats 250 ms and 1 s after the last change send, then the 30 s keep-alive.
    EXPECT_EQ(run(250, 1300), (std::vector<int>{475, 1225}));
    EXPECT_EQ(run(1325, 30300), (std::vector<int>{30225}));
    EXPECT_EQ(run(30325, 60225), (std::vector<int>{60225}));
}

}  // namespace
}  // namespace nv::relay
