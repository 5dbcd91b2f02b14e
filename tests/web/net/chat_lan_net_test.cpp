// The LAN chat against another copy of the program written from the wire format (Python with
// python3-cryptography and python3-msgpack), on a veth pair.
#include <gtest/gtest.h>

#include "testsupport/netns.h"
#include "web/chat_send.h"
#include "web/net/web_harness.h"

namespace nv::web::test {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

struct Window : ChatWindowPort {
    void replace_rows(std::vector<ChatMessage> r) override { rows = std::move(r); }
    void append_row(ChatMessage r) override { rows.push_back(std::move(r)); }
    std::vector<ChatMessage> rows;
};

TEST(ChatLanNet, PeerDecryptsGroupBroadcastAndDirectMessages) {
    ASSERT_EQ(nv::test::add_veth("nvchat", "10.77.0.1/24"), "");
    WebHarness h;  // its network thread sends the direct messages
    Peer lan(python_script("lan_peer.py") + " 10.77.0.1 " + kKey + " 3");
    ASSERT_EQ(lan.line(), "ready");

    SharedChatState chat;
    chat.state = make_chat_state(kKey, "", h.network.commands);
    Window window;
    chat_send(chat, "Everyone", "Ann", "=hello, all", "#4dabf7", &window);
    for (std::size_t n : {16u, 24u, 32u}) {
        rekey_chat_state(chat.state, std::string_view(kKey).substr(0, n), "");
        chat_send(chat, "10.77.0.1", "Ann", "cue " + std::to_string(n), "", &window);
    }
    auto lines = lan.rest();
    std::sort(lines.begin(), lines.end());
    const std::string envelope_keys = " Type,Hash,Total,Order,TotalPackets,Data ";
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("3650 10.77.0.255" + envelope_keys +
                                     "{\"color\": \"#4dabf7\", \"message\": "
                                     "\"=hello, all\", \"sender\": \"Ann\", \"timestamp\": "))
        << lines[0];
    EXPECT_TRUE(lines[1].starts_with("3650 239.0.0.1" + envelope_keys)) << lines[1];
    EXPECT_EQ(lines[2], "7000 unicast" + envelope_keys + "{\"text\": \"Ann: cue 16\", \"bits\": 128}");
    EXPECT_EQ(lines[3], "7000 unicast" + envelope_keys + "{\"text\": \"Ann: cue 24\", \"bits\": 192}");
    EXPECT_EQ(lines[4], "7000 unicast" + envelope_keys + "{\"text\": \"Ann: cue 32\", \"bits\": 256}");
    ASSERT_EQ(window.rows.size(), 4u);
    EXPECT_EQ(window.rows[3].sender, "Ann \u2192 10.77.0.1");
}

TEST(ChatLanNet, PeerMessageArrivingTwiceShowsPublishesAndLogsOnce) {
    WebHarness h;  // the configuration folder the chat log goes to
    auto [tx, rx] = core::make_channel<msg::NetworkCommand>();
    SharedChatState chat;
    chat.state = make_chat_state(kKey, "", tx);
    Window window;
    const std::string sealed = run_output(python_script("lan_peer.py") + " --seal " + kKey + " Bob '=SUM(A1)' 0");
    const auto data = unhex(sealed.substr(0, sealed.size() - 1));
    ASSERT_GT(data.size(), 28u) << sealed;
    chat_receive(chat, 0x0A4D0002, data, &window);  // by multicast
    chat_receive(chat, 0x0A4D0002, data, &window);  // and again by broadcast
    ASSERT_EQ(window.rows.size(), 1u);
    EXPECT_EQ(window.rows[0].message, "=SUM(A1)");
    std::size_t published = 0;
    while (auto c = rx.try_recv()) published += std::holds_alternative<msg::cmd::PublishChat>(*c) ? 1 : 0;
    EXPECT_EQ(published, 1u);
    const auto csv = h.config.path() / "NembraViewerPro" / "chat_log.csv";
    EXPECT_EQ(run_output(python_script("lan_peer.py") + " --csv " + csv.string()),
              "[\"Time (UTC)\", \"From\", \"Message\"]\n[\"1970-01-01 00:00:00\", \"Bob\", \"'=SUM(A1)\"]\n");
}

}  // namespace
}  // namespace nv::web::test
