#include "app/processing_links.h"

#include <gtest/gtest.h>


namespace nv::app {
namespace {

namespace dn = deck::network_command;
using namespace net::cmd;

TEST(ProcessingLinks, NetworkCommandsKeepTheirValues) {
    auto osc = std::get<SendOsc>(to_network_command(dn::SendOsc{"/nv/bpm", {128.0f, std::string("x")}}));
    EXPECT_EQ(osc.message.address, "/nv/bpm");
    EXPECT_EQ(osc.message.arguments, (std::vector<net::OscArgument>{128.0f, std::string("x")}));

    auto cue = std::get<PublishCue>(to_network_command(dn::PublishCue{1, 7, "Drop"}));
    EXPECT_EQ(cue.name, "Drop");
    EXPECT_EQ(cue.time, 7u);
    EXPECT_TRUE(cue.beat);

    auto deck =
        std::get<PublishDeck>(to_network_command(dn::PublishDeck{3, 1, 2, 3, 4, 29.97, 10.0, 20.0, "Title", "Artist"}));
    EXPECT_EQ(deck.deck, 3);
    EXPECT_FLOAT_EQ(deck.fps, 29.97f);
    EXPECT_EQ(deck.title, "Title");
    EXPECT_EQ(deck.artist, "Artist");

    dn::SetDeckTitles titles;
    titles.titles[5] = "six";
    EXPECT_EQ(std::get<SetDeckTitles>(to_network_command(titles)).titles,
              (std::vector<std::string>{"", "", "", "", "", "six"}));
    auto leader = std::get<SendYrpLeaderPacket>(to_network_command(dn::SendYrpLeaderPacket{"Show", 1.5, 2}));
    EXPECT_EQ(leader.project, "Show");
    EXPECT_EQ(leader.live_deck, 2);
    EXPECT_DOUBLE_EQ(leader.position, 1.5);
    EXPECT_EQ(std::get<SetLiveTrackInfo>(to_network_command(dn::SetFaderLevels{{1, 2}})).levels,
              (std::vector<std::uint8_t>{1, 2}));
}

TEST(ProcessingLinks, ForwarderKeepsOrderAndEndsWithProcessing) {
    auto [deck_tx, deck_rx] = core::make_channel<deck::NetworkCommand>();
    auto [net_tx, net_rx] = core::make_channel<net::NetworkCommand>();
    auto forwarder = start_network_forwarder(std::move(deck_rx), std::move(net_tx));
    for (double bpm : {120.0, 121.0, 122.0}) (void)deck_tx.send(dn::SendMa3Bpm{bpm});
    deck_tx = {};
    forwarder.join();
    for (double bpm : {120.0, 121.0, 122.0}) EXPECT_DOUBLE_EQ(std::get<SendMa3Bpm>(*net_rx.try_recv()).bpm, bpm);
    EXPECT_FALSE(net_rx.try_recv().has_value());
}

}  // namespace
}  // namespace nv::app
