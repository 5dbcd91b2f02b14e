#include "app/shell/pad_command.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "settings/state_file.h"

namespace nv::shell {
namespace {

TEST(PadCommand, HotCueThreeOnPlayerTwoIsElevenBytes) {
    const auto bytes = encode_pad_command("hotcue", 3, 2);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0x04, 0x93, 0xA6, 'h', 'o', 't', 'c', 'u', 'e', 0x03, 0x02}));
    // Numbers above 127 take the uint8 form; a long action id a longer header.
    EXPECT_EQ(*encode_pad_command("cue", 200, 6),
              (std::vector<std::uint8_t>{0x04, 0x93, 0xA3, 'c', 'u', 'e', 0xCC, 200, 6}));
    const auto long_id = encode_pad_command(std::string(40, 'x'), 1, 1);
    EXPECT_EQ((*long_id)[2], 0xD9);
    EXPECT_EQ((*long_id)[3], 40);
}

TEST(PadCommand, SendsToTheDecksSenderOrNothing) {
    deck::SharedDeckState decks;
    decks.deck_records[0].pair.set_sender(settings::kLocalSource);
    decks.deck_records[0].pair.set_player(2);
    decks.deck_records[2].pair.set_sender(0xC0A80105);  // 192.168.1.5
    decks.deck_records[2].pair.set_player(4);
    auto [tx, rx] = core::make_channel<msg::NetworkCommand>();
    log::ScopedCapture capture;

    send_pad_command(decks, tx, "play", 0, 1);
    send_pad_command(decks, tx, "play", 7, 1);
    send_pad_command(decks, tx, "play", 2, 1);  // no source: nothing goes out
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_TRUE(capture.contains(log::Level::Info, "Not sending command 'play' to deck 2: no source is assigned"));

    send_pad_command(decks, tx, "hotcue", 1, 3);
    auto first = rx.try_recv();
    ASSERT_TRUE(first.has_value());
    const auto& udp = std::get<msg::cmd::SendUdp>(*first);
    EXPECT_EQ(udp.host, "127.0.0.1");  // the local sender listens on this host
    EXPECT_EQ(udp.port, 7000);
    EXPECT_EQ(udp.payload, *encode_pad_command("hotcue", 3, 2));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Sent command 'hotcue' to deck 1 at 127.0.0.1"));

    send_pad_command(decks, tx, "load_next", 3, 300);
    auto next = rx.try_recv();
    ASSERT_TRUE(next.has_value());
    const auto& second = std::get<msg::cmd::SendUdp>(*next);
    EXPECT_EQ(second.host, "192.168.1.5");
    EXPECT_EQ(second.payload, *encode_pad_command("load_next", 44, 4));  // 300 keeps its low byte

    auto closed = [] {
        auto [sender, receiver] = core::make_channel<msg::NetworkCommand>();
        return sender;  // the receiver is gone: the network thread has stopped
    }();
    send_pad_command(decks, closed, "cue", 1, 1);
    EXPECT_TRUE(capture.contains(log::Level::Error, "Error sending command packet: "));
}

}  // namespace
}  // namespace nv::shell
