// Live frames, the browser's chat and how sessions end, with python3-websockets as the browser.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "testsupport/eventually.h"
#include "web/log_capture.h"
#include "web/net/web_harness.h"
#include "yrp_wire/records_data_packet.h"

namespace nv::web::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::string ws_peer(const std::string& scenario) { return python_script("ws_peer.py") + " 8443 " + scenario; }

yrp_wire::YrpDataPacket packet_of(const std::string& line) {
    const auto space = line.find(' ');
    auto p = yrp_wire::YrpDataPacket::deserialize(unhex(line.substr(space + 1)));
    EXPECT_TRUE(p) << line;
    return p ? *p : yrp_wire::YrpDataPacket{};
}

TEST(WsNet, ModeFirstThenEventsWithDecksOnlyInDeckGrid) {
    WebHarness h;
    ASSERT_TRUE(h.start());
    Peer browser(ws_peer("frames 4"));
    const std::string first = browser.line();
    ASSERT_TRUE(first.starts_with("first ")) << first;
    EXPECT_EQ(packet_of(first).data, (Bytes{0x81, 0xA4, 'm', 'o', 'd', 'e', 0x00}));

    h.send(msg::cmd::PublishDeck{1, 0, 0, 0, 0, 30, 1, 2, "not shown", ""});  // Big Display: no deck frames
    h.send(msg::cmd::PublishTimecode{1, 2, 3, 4, 29.97f});
    h.send(msg::cmd::PublishMode{1});
    h.send(msg::cmd::PublishMode{1});  // unchanged: no frame
    h.send(msg::cmd::PublishDeck{2, 0, 0, 0, 0, 30, 1, 2, "shown", "artist"});
    h.send(msg::cmd::PublishCue{true, 8, "Drop"});

    const std::string timecode = browser.line();
    EXPECT_EQ(timecode, "frame 86a454797065a874696d65636f6465a448617368dc0020" + std::string(64, '0') +
                            "a5546f74616c01a54f7264657200ac546f74616c5061636b65747301a444617461c41e"
                            "84a4686f757201a66d696e75746502a67365636f6e6403a56672616d6504");
    EXPECT_EQ(packet_of(browser.line()).type, "mode");
    const auto deck = packet_of(browser.line());
    EXPECT_EQ(deck.type, "deck");
    EXPECT_NE(std::string(deck.data.begin(), deck.data.end()).find("shown"), std::string::npos);
    EXPECT_EQ(packet_of(browser.line()).type, "cue");
    EXPECT_EQ(browser.line(), "done");
}

int chat_group_listener() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(3650);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ip_mreq join{};
    join.imr_multiaddr.s_addr = htonl(0xEF000001);
    join.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0);
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

TEST(WsNet, BrowserChatReachesTheProgramAndTheChatGroup) {
    LogCapture logs;
    WebHarness h;
    ASSERT_TRUE(h.start());
    const int group = chat_group_listener();
    Peer browser(ws_peer("chat"));
    ASSERT_TRUE(browser.line().starts_with("first "));
    ASSERT_EQ(browser.line(), "sent");

    Bytes datagram(2048);
    const auto n = ::recv(group, datagram.data(), datagram.size(), 0);
    ::close(group);
    ASSERT_GT(n, 0);
    datagram.resize(static_cast<std::size_t>(n));
    ASSERT_EQ(datagram[0], 0x05);
    Bytes data(40);
    for (std::uint8_t i = 0; i < 40; ++i) data[i] = i;
    yrp_wire::YrpDataPacket expected{"chat", {}, 1, 0, 0, data};
    EXPECT_EQ(Bytes(datagram.begin() + 1, datagram.end()), *yrp_wire::YrpDataPacket::serialize(expected));

    auto event = h.yrp_events.recv_timeout(5s);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->source_id, 0u);
    EXPECT_EQ(std::get<msg::yrp_event::Chat>(event->kind).envelope, data);
    EXPECT_TRUE(nv::test::eventually([&] {
        return logs.count_containing(
                   "INFO NembraViewer3::networking: Ignoring inbound ws packet of type time\\x1bcode") == 1 &&
               logs.count_containing("WARN NembraViewer3::networking: Failed to decode inbound ws frame: ") == 1;
    }));
    h.stop();
    EXPECT_EQ(browser.line(), "closed 1001");
}

TEST(WsNet, PingsKeepASilentBrowserAndStopSays1001) {
    WebHarness h;  // pings every 200 ms; three silent periods would end the session
    ASSERT_TRUE(h.start());
    Peer browser(ws_peer("idle"));
    ASSERT_TRUE(browser.line().starts_with("first "));
    ASSERT_EQ(browser.line(), "sent");
    std::this_thread::sleep_for(1500ms);
    h.stop();
    EXPECT_EQ(browser.line(), "closed 1001");
}

TEST(WsNet, OversizedMessageEndsWith1009AndFloodsAreCapped) {
    WebHarness h;
    ASSERT_TRUE(h.start());
    {
        Peer browser(ws_peer("oversize"));
        ASSERT_TRUE(browser.line().starts_with("first "));
        EXPECT_EQ(browser.line(), "sent");
        EXPECT_EQ(browser.line(), "closed 1009");
    }
    Peer flood(ws_peer("flood 100"));
    ASSERT_TRUE(flood.line().starts_with("first "));
    ASSERT_EQ(flood.line(), "sent");
    std::this_thread::sleep_for(500ms);
    std::size_t chats = 0;
    while (h.yrp_events.try_recv()) ++chats;
    EXPECT_GE(chats, 20u);
    EXPECT_LE(chats, 30u);  // the burst of 20 and what 10/s adds meanwhile
}

}  // namespace
}  // namespace nv::web::test

namespace nv::web::test {
namespace {

TEST(WsNet, BrowserThatStopsReadingLosesItsSession) {
    WebHarness h;  // a frame not taken within 2 s ends the session
    ASSERT_TRUE(h.start());
    Peer browser(ws_peer("stall"));
    ASSERT_EQ(browser.line(), "first HTTP/1.1 101 Switching Protocols");
    const std::string title(60 * 1024, 't');
    for (int i = 0; i < 400; ++i) h.send(msg::cmd::PublishTrack{title, "", std::nullopt, std::nullopt});
    EXPECT_EQ(browser.line(), "eof");
    // The server goes on serving others.
    EXPECT_TRUE(port_open(WebHarness::kPort));
}

}  // namespace
}  // namespace nv::web::test
