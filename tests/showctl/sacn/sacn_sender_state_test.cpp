#include <gtest/gtest.h>

#include "showctl/sacn/sacn_sender.h"

namespace nv::showctl::sacn {
namespace {

using namespace std::chrono_literals;
using msg::sacn::SetChannels;
using msg::sacn::SetDestination;
using msg::sacn::SetInterface;
using msg::sacn::StopUniverse;

class SenderState : public ::testing::Test {
protected:
    SacnSenderState state{Cid{}, "Nembra Viewer test"};
    SteadyTime t0{};
    std::vector<Outgoing> out;

    void apply(const msg::SacnCommand& c) { state.apply(c, out); }
    std::vector<Outgoing> pass(std::chrono::milliseconds at) {
        out.clear();
        state.pass(t0 + at, out);
        return out;
    }
    static std::uint8_t seq(const Outgoing& o) { return o.packet[111]; }
    static std::uint8_t slot(const Outgoing& o, int n) { return o.packet[125 + n]; }
};

TEST_F(SenderState, NewUniverseGoesAtOnceThenRefreshesEverySecond) {
    apply(SetChannels{{200}, 1, 5});
    auto sent = pass(0ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(seq(sent[0]), 1);
    EXPECT_EQ(slot(sent[0], 5), 200);
    EXPECT_EQ(slot(sent[0], 4), 0);
    EXPECT_EQ(sent[0].destination, multicast_group(1));
    EXPECT_TRUE(pass(990ms).empty());
    sent = pass(1000ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(seq(sent[0]), 2);
    EXPECT_EQ(slot(sent[0], 5), 200);
}

TEST_F(SenderState, ChangesArePacedTo22Milliseconds) {
    apply(SetChannels{{1}, 1, 1});
    pass(0ms);
    for (std::uint16_t i = 0; i < 10; ++i)
        apply(SetChannels{{static_cast<std::uint8_t>(i + 10)}, 1, static_cast<std::uint16_t>(1 + i)});
    EXPECT_TRUE(pass(11ms).empty());
    auto sent = pass(22ms);
    ASSERT_EQ(sent.size(), 1u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(slot(sent[0], 1 + i), 10 + i);
    // The same value again is no change.
    apply(SetChannels{{10}, 1, 1});
    EXPECT_TRUE(pass(44ms).empty());
    EXPECT_TRUE(pass(900ms).empty());
}

TEST_F(SenderState, ChannelsAreClippedToTheFrame) {
    apply(SetChannels{{1, 2, 3, 4, 5}, 1, 510});
    apply(SetChannels{{9}, 1, 0});    // channel 0 writes slot 1
    apply(SetChannels{{8}, 2, 513});  // creates the universe, writes nothing
    auto sent = pass(0ms);
    ASSERT_EQ(sent.size(), 2u);
    const auto& u1 = sent[0].universe == 1 ? sent[0] : sent[1];
    const auto& u2 = sent[0].universe == 1 ? sent[1] : sent[0];
    EXPECT_EQ(slot(u1, 510), 1);
    EXPECT_EQ(slot(u1, 512), 3);
    EXPECT_EQ(slot(u1, 1), 9);
    for (int i = 1; i <= 512; ++i) EXPECT_EQ(slot(u2, i), 0);
}

TEST_F(SenderState, StopSendsThreeTerminatedPacketsOnce) {
    apply(SetChannels{{5}, 3, 1});
    pass(0ms);
    out.clear();
    apply(StopUniverse{3});
    ASSERT_EQ(out.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seq(out[i]), 2 + i);
        EXPECT_EQ(out[i].packet[112], kStreamTerminated);
        EXPECT_EQ(slot(out[i], 1), 5);
    }
    EXPECT_FALSE(state.has_universes());
    out.clear();
    apply(StopUniverse{3});
    EXPECT_TRUE(out.empty());
    // A restart begins afresh.
    apply(SetChannels{{6}, 3, 2});
    auto sent = pass(5000ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(seq(sent[0]), 1);
    EXPECT_EQ(slot(sent[0], 1), 0);
}

TEST_F(SenderState, DestinationChangesAreSent) {
    apply(SetChannels{{1}, 1, 1});
    pass(0ms);
    apply(SetDestination{1, 0x7F000001});
    auto sent = pass(22ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, 0x7F000001u);
    apply(SetDestination{1, 0x7F000001});  // same address: no change
    EXPECT_TRUE(pass(100ms).empty());
    apply(SetDestination{1, std::nullopt});
    sent = pass(122ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, multicast_group(1));
    // Kept for a universe not being sent.
    apply(SetDestination{9, 0x7F000002});
    apply(SetChannels{{1}, 9, 1});
    sent = pass(200ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, 0x7F000002u);
}

TEST_F(SenderState, InterfaceChangeIsReportedOnce) {
    apply(SetInterface{std::nullopt});
    EXPECT_FALSE(state.take_interface_change());
    apply(SetInterface{0x0A000001});
    EXPECT_TRUE(state.take_interface_change());
    EXPECT_FALSE(state.take_interface_change());
    apply(SetInterface{0x0A000001});
    EXPECT_FALSE(state.take_interface_change());
}

TEST(SacnSender, SourceNameAndCid) {
    EXPECT_EQ(source_name().rfind("Nembra Viewer ", 0), 0u);
    EXPECT_GT(source_name().size(), 14u);
    EXPECT_NE(random_cid(), random_cid());
}

}  // namespace
}  // namespace nv::showctl::sacn
