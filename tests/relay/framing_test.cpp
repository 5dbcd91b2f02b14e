// Relay datagram framing: kind bytes, envelopes and the probe.
#include "relay/framing.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "relay/paths.h"

namespace nv::relay {
namespace {

TEST(RelayFraming, ModeFrameCarriesTwoKindBytesThenTheEnvelope) {
    for (std::uint8_t mode : {0, 1}) {
        auto frame = build_mode_frame(mode);
        ASSERT_TRUE(frame.has_value());
        ASSERT_GT(frame->size(), 2u);
        EXPECT_EQ((*frame)[0], 0x02);
        EXPECT_EQ((*frame)[1], 0x00);
        auto packet = yrp_wire::YrpDataPacket::deserialize(std::span(*frame).subspan(2));
        ASSERT_TRUE(packet.has_value());
        EXPECT_EQ(packet->type, "mode");
        EXPECT_EQ(packet->total, 1u);
        EXPECT_EQ(packet->total_packets, 1u);
        EXPECT_EQ(packet->hash, yrp_wire::Hash32{});
        EXPECT_EQ(*packet, *yrp_wire::encode_ws_message(mode));
    }
}

TEST(RelayFraming, StateMessageIsOneKindByteAndAFailedPayloadIsSkipped) {
    auto packet = encode_relay_message("cue", yrp_wire::Payload(std::vector<std::uint8_t>{0x90}));
    ASSERT_TRUE(packet.has_value());
    auto frame = encode_relay_frame(kStatePrefix, *packet);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ((*frame)[0], 0x01);
    EXPECT_EQ(yrp_wire::YrpDataPacket::deserialize(std::span(*frame).subspan(1))->data,
              std::vector<std::uint8_t>{0x90});

    log::ScopedCapture capture;
    EXPECT_FALSE(encode_relay_message("track", yrp_wire::Payload(std::unexpected(yrp_wire::DecodeError{"too long"}))));
    EXPECT_TRUE(capture.contains(log::Level::Error, "encode track: too long"));
}

TEST(RelayFraming, ProbeIsNineLittleEndianBytes) {
    EXPECT_EQ(build_probe(0x00ABCDEF, 0x00000102),
              (std::vector<std::uint8_t>{0x00, 0xEF, 0xCD, 0xAB, 0x00, 0x02, 0x01, 0x00, 0x00}));
    EXPECT_EQ(build_probe(tick_stamp(~std::uint64_t{0}), 0)[4], 0x00) << "the stamp's top byte is always 0";
}

}  // namespace
}  // namespace nv::relay
