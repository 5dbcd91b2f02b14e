// Chat keys, decoding and de-duplication, the window rows, the interface choice, sending and the log.
#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>

#include "testsupport/temp_dir.h"
#include "web/chat_log.h"
#include "web/chat_send.h"
#include "web/log_capture.h"
#include "yrp_wire/records_data_packet.h"

namespace nv::web {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::LogCapture;
namespace fs = std::filesystem;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(ChatCipher, KeyLengthsChooseTheKeys) {
    struct Case {
        std::optional<std::string> key;
        std::size_t server_bytes;  // 0: none
        bool unencrypted;
    } cases[] = {{std::nullopt, 0, true},
                 {"", 0, true},
                 {std::string(16, 'k'), 16, false},
                 {std::string(20, 'k'), 0, false},
                 {std::string(24, 'k'), 24, false},
                 {std::string(32, 'k'), 32, false},
                 {std::string(33, 'k'), 0, false},
                 {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 16, false}};
    for (const auto& c : cases) {
        const auto cipher = make_chat_cipher(c.key ? std::optional<std::string_view>(*c.key) : std::nullopt);
        Bytes lan(32, 0);
        const std::string k = c.key.value_or("");
        std::copy_n(k.begin(), std::min<std::size_t>(32, k.size()), lan.begin());
        EXPECT_EQ(cipher.lan.bytes, lan);
        EXPECT_EQ(cipher.server ? cipher.server->bytes.size() : 0u, c.server_bytes);
        if (cipher.server) {
            EXPECT_EQ(cipher.server->bytes, bytes_of(k));
        }
        EXPECT_EQ(cipher.unencrypted, c.unencrypted);
    }
}

TEST(ChatPlaintext, WritesShortestFormsAndReadsWhatPeersSend) {
    auto bytes = serialize_chat_plaintext({"Al", "hi", 200, std::nullopt});
    ASSERT_TRUE(bytes);
    EXPECT_EQ((*bytes)[0], 0x83);
    EXPECT_EQ(bytes->back(), 0xC8);
    EXPECT_EQ((*bytes)[bytes->size() - 2], 0xCC);
    // Key order free, an unknown key, no colour (as the page writes it); then the array form.
    const Bytes page{0x84, 0xA7, 'm', 'e', 's', 's', 'a', 'g', 'e',  0xA1, 'x', 0xA3, 'n', 'e', 'w', 0xC3, 0xA9, 't',
                     'i',  'm',  'e', 's', 't', 'a', 'm', 'p', 0x05, 0xA6, 's', 'e',  'n', 'd', 'e', 'r',  0xA1, 'B'};
    EXPECT_EQ(deserialize_chat_plaintext(page), (ChatPlaintext{"B", "x", 5, std::nullopt}));
    const Bytes array{0x94, 0xA1, 'C', 0xA1, 'y', 0x07, 0xA7, '#', '0', '0', '1', '1', '2', '2'};
    EXPECT_EQ(deserialize_chat_plaintext(array), (ChatPlaintext{"C", "y", 7, std::string("#001122")}));
    EXPECT_FALSE(deserialize_chat_plaintext(Bytes{0x82, 0xA6, 's', 'e', 'n', 'd', 'e', 'r', 0xA0, 0xA1, 'x', 0x01}));
}

Bytes sealed(const ChatState& s, const ChatPlaintext& p) {
    auto plain = serialize_chat_plaintext(p);
    return *chat_encrypt(s.lan_cipher, *plain);
}

TEST(ChatDecode, OncePerNonceForTheLast512) {
    LogCapture logs;
    ChatState s = make_chat_state("0123456789abcdef", "", {});
    const Bytes first = sealed(s, {"A", "one", 1, std::nullopt});
    EXPECT_TRUE(chat_decode(s, first));
    EXPECT_FALSE(chat_decode(s, first));  // the same datagram by broadcast after multicast
    for (int i = 0; i < 511; ++i) ASSERT_TRUE(chat_decode(s, sealed(s, {"A", "n", 1, std::nullopt})));
    EXPECT_FALSE(chat_decode(s, first));
    ASSERT_TRUE(chat_decode(s, sealed(s, {"A", "n", 1, std::nullopt})));
    EXPECT_TRUE(chat_decode(s, first));  // 512 newer ones pushed it out
    EXPECT_EQ(s.seen_nonces.size(), kRememberedNonces);
    EXPECT_EQ(s.nonce_order.size(), kRememberedNonces);
    EXPECT_EQ(logs.count_containing("WARN"), 0u);
}

TEST(ChatDecode, FailuresAreLoggedAtMostOnceIn10SecondsAndNotRemembered) {
    LogCapture logs;
    core::ManualClock clock;
    ChatState s = make_chat_state("0123456789abcdef", "", {});
    s.clock = &clock;
    EXPECT_FALSE(chat_decode(s, Bytes(11, 0)));
    EXPECT_EQ(logs.count_containing("WARN NembraViewer3::networking: Chat data too short to contain nonce"), 1u);
    EXPECT_FALSE(chat_decode(s, Bytes(27, 0)));  // 12 to 27 bytes: a decryption failure
    EXPECT_EQ(logs.count_containing("Chat decryption failed: "), 1u);
    ChatState other = make_chat_state("another key 1234", "", {});
    const Bytes not_a_line = *chat_encrypt(s.lan_cipher, Bytes{0x01});
    // A flood of each kind: nothing more within the 10 s.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(chat_decode(s, Bytes(5, 0)));
        EXPECT_FALSE(chat_decode(s, sealed(other, {"A", "x", 1, std::nullopt})));
        EXPECT_FALSE(chat_decode(s, not_a_line));
    }
    EXPECT_EQ(logs.lines().size(), 3u) << ::testing::PrintToString(logs.lines());
    EXPECT_EQ(logs.count_containing("Chat plaintext decode failed: "), 1u);
    clock.advance(std::chrono::seconds(10));
    EXPECT_FALSE(chat_decode(s, Bytes(27, 0)));
    EXPECT_EQ(logs.count_containing("Chat decryption failed: aead::Error (1000 similar lines suppressed)"), 1u);
    EXPECT_TRUE(s.seen_nonces.empty());
}

TEST(ChatState, UnencryptedWithoutKeyAndApplyKeepsNonces) {
    LogCapture logs;
    ChatState s = make_chat_state(std::nullopt, "", {});
    EXPECT_TRUE(s.unencrypted());
    EXPECT_EQ(
        logs.count_containing("INFO NembraViewer3::networking: LAN chat is unencrypted: no Encryption Key is set"), 1u);
    EXPECT_TRUE(chat_decode(s, sealed(s, {"A", "x", 1, std::nullopt})));
    rekey_chat_state(s, "0123456789abcdef0123456789abcdef", "10.0.0.1");
    EXPECT_FALSE(s.unencrypted());
    EXPECT_EQ(s.seen_nonces.size(), 1u);
    EXPECT_EQ(s.server_cipher->bytes, s.lan_cipher.bytes);
    EXPECT_EQ(s.listen_ip, "10.0.0.1");
}

TEST(ChatEnvelope, IsKind5AndASixKeyChatPacket) {
    auto env = encode_chat_envelope(Bytes{9, 9, 9});
    ASSERT_TRUE(env);
    EXPECT_EQ((*env)[0], 0x05);
    auto p = yrp_wire::YrpDataPacket::deserialize(std::span(*env).subspan(1));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, "chat");
    EXPECT_EQ(p->total_packets, 1u);
    EXPECT_EQ(p->data, (Bytes{9, 9, 9}));
}

// Rows show the local time; the log keeps UTC.
TEST(ChatRows, ColoursAndTimes) {
    const char* zone = std::getenv("TZ");
    const std::string before = zone ? zone : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    const auto row = chat_row_from_message({"Ann", "hi", 1714599005, std::string(" #0A0b0C ")});
    EXPECT_EQ(row.time, "2024-05-01 23:30:05");
    EXPECT_EQ(chat_time_text(1714599005), "2024-05-01 21:30:05");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(row.color, (ChatRgb{10, 11, 12}));
    EXPECT_EQ(chat_row_from_message({"System", "x", 0, std::string("#ff0000")}).color, (ChatRgb{150, 150, 150}));
    EXPECT_EQ(chat_row_from_message({"DJ Max", "x", 0, std::nullopt}).color,
              chat_row_from_message({" dj max ", "x", 0, std::string("#12")}).color);
    EXPECT_EQ(chat_row_from_message({"  ", "x", 0, std::nullopt}).color, (ChatRgb{0xff, 0xa9, 0x4d}));
    EXPECT_EQ(chat_row_from_message({"x", "x", 0, std::nullopt}).time, "1970-01-01 00:00:00");
    if (zone)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Names and blanks in any script: case differences share a colour, Unicode white space trims.
TEST(ChatRows, UnicodeNamesShareAColourAcrossLetterCase) {
    const std::pair<std::string, std::string> same[] = {
        {"\u00c9mile", "\u00e9mile"},                              // Émile, émile
        {"\u00a0ZO\u00cb\u3000", "zo\u00eb"},                      // no-break and ideographic spaces around
        {"\u0416\u0415\u041d\u042f", "\u0436\u0435\u043d\u044f"},  // ЖЕНЯ, женя
        {"\u2003DJ \u00c5SA\u202f", " dj \u00e5sa"},
    };
    for (const auto& [a, b] : same)
        EXPECT_EQ(chat_row_from_message({a, "x", 0, std::nullopt}).color,
                  chat_row_from_message({b, "x", 0, std::nullopt}).color)
            << a << " / " << b;
    // Blank in Unicode's sense: the palette entry of an empty name.
    EXPECT_EQ(chat_row_from_message({"\u3000\u00a0", "x", 0, std::nullopt}).color, (ChatRgb{0xff, 0xa9, 0x4d}));
}

TEST(ChatInterfaces, FilterAndBroadcastAddresses) {
    const std::vector<InterfaceAddress> all{{0xC0A80114, 0xFFFFFF00}, {0xA9FE0102, 0xFFFF0000}, {0x0A000001, 0}};
    const auto every = select_chat_interfaces("0.0.0.0", all);
    ASSERT_EQ(every.size(), 3u);
    EXPECT_EQ(every[0], (ChatInterface{0xC0A80114, 0xC0A801FF}));
    EXPECT_EQ(every[1].broadcast, 0xFFFFFFFFu);  // link-local
    EXPECT_EQ(every[2].broadcast, 0xFFFFFFFFu);  // no netmask
    EXPECT_EQ(select_chat_interfaces(" 192.168.1.20 ", all), (std::vector<ChatInterface>{every[0]}));
    EXPECT_EQ(select_chat_interfaces("192.168.9.9", all).size(), 3u);
    EXPECT_EQ(select_chat_interfaces("not an address", all).size(), 3u);
}

struct Window : ChatWindowPort {
    void replace_rows(std::vector<ChatMessage> r) override { rows = std::move(r); }
    void append_row(ChatMessage r) override { rows.push_back(std::move(r)); }
    std::vector<ChatMessage> rows;
};

class ChatSendTest : public ::testing::Test {
protected:
    ChatSendTest() {
        auto [tx, rx] = core::make_channel<msg::NetworkCommand>();
        commands = std::move(rx);
        chat.state = make_chat_state(key, "", std::move(tx));
        options.addresses = [] { return std::vector<InterfaceAddress>{}; };
        options.log_path = [this] { return std::optional(dir / "chat_log.csv"); };
    }
    std::vector<msg::NetworkCommand> drain() {
        std::vector<msg::NetworkCommand> out;
        while (auto c = commands.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    std::string key = "0123456789abcdefXXXX";  // 20 bytes: no messages to YRP senders
    nv::test::TempDir dir;
    SharedChatState chat;
    core::Receiver<msg::NetworkCommand> commands;
    ChatSendOptions options;
    Window window;
};

TEST_F(ChatSendTest, WithoutInterfacesTheNetworkThreadSendsToGroupAndBroadcast) {
    chat_send(chat, "", "Ann", "  hi  ", "#4dabf7", &window, options);
    const auto sent = drain();
    ASSERT_EQ(sent.size(), 3u);
    const auto& group = std::get<msg::cmd::SendUdp>(sent[0]);
    const auto& broadcast = std::get<msg::cmd::SendUdp>(sent[1]);
    EXPECT_EQ(group.multicast_group, std::optional<std::string>("239.0.0.1"));
    EXPECT_EQ(group.port, 3650);
    EXPECT_EQ(broadcast.host, "255.255.255.255");
    EXPECT_EQ(broadcast.payload, group.payload);
    const auto& published = std::get<msg::cmd::PublishChat>(sent[2]);
    auto packet = yrp_wire::YrpDataPacket::deserialize(std::span(group.payload).subspan(1));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->data, published.envelope);  // the encrypted data, not the datagram
    ASSERT_EQ(window.rows.size(), 1u);
    EXPECT_EQ(window.rows[0].message, "  hi  ");
    // Our own message coming back from the network is not shown again.
    chat_receive(chat, 0, published.envelope, &window, options);
    EXPECT_EQ(window.rows.size(), 1u);
    EXPECT_TRUE(drain().empty());
}

TEST_F(ChatSendTest, BlankMessagesAndBadTargetsSendNothing) {
    LogCapture logs;
    chat_send(chat, "Everyone", "Ann", " \t ", "", &window, options);
    EXPECT_TRUE(window.rows.empty());
    chat_send(chat, "192.168.1.30", "", "hello", "", &window, options);
    chat_send(chat, "not-an-address", "Ann", "hello", "", &window, options);
    EXPECT_TRUE(drain().empty());
    ASSERT_EQ(window.rows.size(), 2u);
    EXPECT_EQ(window.rows[0].sender, "System");
    EXPECT_EQ(window.rows[0].message,
              "Not sent to 192.168.1.30: the encryption key must be 16, 24 or 32 characters to message a server");
    EXPECT_TRUE(window.rows[1].message.starts_with("Not sent to not-an-address: not an address: "));
    EXPECT_EQ(logs.count_containing("WARN NembraViewer3::networking: Chat to 192.168.1.30 not sent: "), 1u);
}

// A message to everyone that no interface takes is not lost without a word: the window has
// cleared its input, so the conversation says so.
TEST_F(ChatSendTest, AMessageNoInterfaceTakesShowsWhyInTheConversation) {
    LogCapture logs;
    options.addresses = [] { return std::vector<InterfaceAddress>{{0xC0000201, 0xFFFFFF00}}; };  // 192.0.2.1
    chat_send(chat, "Everyone", "Ann", "hello", "", &window, options);
    ASSERT_EQ(window.rows.size(), 1u);
    EXPECT_EQ(window.rows[0].sender, "System");
    EXPECT_EQ(window.rows[0].message, "Not sent: no network interface took it");
    EXPECT_EQ(logs.count_containing("Chat message couldn't be sent on any interface"), 1u);
    EXPECT_TRUE(drain().empty()) << "nothing is published that did not go out";
}

TEST_F(ChatSendTest, MessagesOfUnicodeWhiteSpaceOnlyAreNotSent) {
    for (const char* blank : {"\u00a0", "\u3000", " \u2003\t\u00a0 ", "\u2028\u205f\u1680"})
        chat_send(chat, "Everyone", "Ann", blank, "", &window, options);
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(window.rows.empty());
    // Text between such spaces is sent as typed.
    chat_send(chat, "Everyone", "Ann", "\u00a0hi\u3000", "", &window, options);
    ASSERT_EQ(window.rows.size(), 1u);
    EXPECT_EQ(window.rows[0].message, "\u00a0hi\u3000");
}

TEST_F(ChatSendTest, ToOneSenderOnPort7000WithTheServerKey) {
    chat.state = make_chat_state("0123456789abcdef", "", chat.state.network);
    for (const char* channel : {"Local", "127.0.0.2", "192.168.1.30"})
        chat_send(chat, channel, " ", "cue!", "", &window, options);
    const auto sent = drain();
    ASSERT_EQ(sent.size(), 3u);
    const char* hosts[] = {"127.0.0.1", "127.0.0.1", "192.168.1.30"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& udp = std::get<msg::cmd::SendUdp>(sent[i]);
        EXPECT_EQ(udp.host, hosts[i]);
        EXPECT_EQ(udp.port, 7000);
        auto packet = yrp_wire::YrpDataPacket::deserialize(std::span(udp.payload).subspan(1));
        ASSERT_TRUE(packet);
        auto plain = chat_decrypt(*chat.state.server_cipher, packet->data);
        ASSERT_TRUE(plain);
        EXPECT_EQ(std::string(plain->begin(), plain->end()), "cue!");  // a blank name is left out
    }
    EXPECT_EQ(window.rows.back().sender, "you \u2192 192.168.1.30");
    EXPECT_TRUE(chat.state.seen_nonces.empty());
}

// What a flood of valid messages may cost: texts within the page's limits, so many messages a
// second from each sender, the last rows of the run, a log that rotates once.
TEST_F(ChatSendTest, ReceivedTextsAreKeptWithinThePageLimitsAndCutsShow) {
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string cut = repeat("\u00e9", 499) + "\u2026";
    chat_receive(chat, 1, sealed(chat.state, {repeat("n", 40), repeat("\u00e9", 600), 1, repeat("#", 1000)}), &window,
                 options);
    chat_receive(chat, 1, sealed(chat.state, {repeat("\u00e9", 32), repeat("x", 500), 1, std::string("#123456")}),
                 &window, options);
    ASSERT_EQ(window.rows.size(), 2u);
    EXPECT_EQ(window.rows[0].message, cut);
    EXPECT_EQ(window.rows[0].sender, repeat("n", 31) + "\u2026");
    EXPECT_EQ(chat.state.history[0].message, cut);
    EXPECT_FALSE(chat.state.history[0].color);            // not a colour: the palette's, as before
    EXPECT_EQ(window.rows[1].message, repeat("x", 500));  // at the limits: as sent
    EXPECT_EQ(window.rows[1].sender, repeat("\u00e9", 32));
    EXPECT_EQ(window.rows[1].color, (ChatRgb{0x12, 0x34, 0x56}));
    // Our own line is kept the same way.
    chat_send(chat, "Everyone", "Ann", repeat("y", 501), "", &window, options);
    EXPECT_EQ(chat.state.history.back().message, repeat("y", 499) + "\u2026");
    EXPECT_TRUE(nv::test::read_file(dir / "chat_log.csv").ends_with("," + repeat("y", 499) + "\u2026\n"));
}

TEST_F(ChatSendTest, EachSenderGetsSoManyMessagesASecond) {
    LogCapture logs;
    core::ManualClock clock;
    chat.state.clock = &clock;
    auto receive = [&](std::uint32_t source, int n) {
        const auto before = chat.state.history.size();
        for (int i = 0; i < n; ++i)
            chat_receive(chat, source, sealed(chat.state, {"Eve", "m", 1, std::nullopt}), nullptr, options);
        return chat.state.history.size() - before;
    };
    EXPECT_EQ(receive(0x0A000005, 25), kChatMessagesPerSenderPerSecond);
    EXPECT_EQ(receive(0x0A000006, 3), 3u);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(receive(0x0A000005, 1), 1u);
    std::size_t published = 0;
    for (const auto& c : drain()) published += std::holds_alternative<msg::cmd::PublishChat>(c) ? 1 : 0;
    EXPECT_EQ(published, kChatMessagesPerSenderPerSecond + 4);
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"WARN nembra::sentry_ignore: Chat from 10.0.0.5 dropped: more "
                                                      "than 10 messages a second"}));
}

TEST(ChatLog, HistoryKeepsTheLastRowsAndTheFileRotatesOnce) {
    nv::test::TempDir dir;
    const auto path = dir / "chat_log.csv";
    const auto rotated = dir / "chat_log.1.csv";
    ChatState s;
    s.log_rotate_bytes = 1000;
    for (int i = 0; i < 1005; ++i) chat_log_append(s, {"A", std::to_string(i), 1, std::nullopt}, path);
    ASSERT_EQ(s.history.size(), kChatHistoryRows);
    EXPECT_EQ(s.history.front().message, "5");
    EXPECT_EQ(s.history.back().message, "1004");
    const std::string header = "Time (UTC),From,Message\n";
    auto last_number = [](const std::string& text) {
        const auto comma = text.rfind(',');
        return std::stoi(text.substr(comma + 1));
    };
    const std::string now = nv::test::read_file(path), before = nv::test::read_file(rotated);
    for (const auto& text : {now, before}) {
        EXPECT_TRUE(text.starts_with(header)) << text.substr(0, 80);
        EXPECT_LT(text.size(), 1000u + 40u);  // the limit and one record
    }
    EXPECT_EQ(last_number(now), 1004);
    // The rotated file ends with the line just before the current file's first.
    const std::string first_now = now.substr(header.size(), now.find('\n', header.size()) - header.size());
    EXPECT_EQ(last_number(before) + 1, last_number(first_now));
    EXPECT_EQ(std::count_if(fs::directory_iterator(dir.path()), fs::directory_iterator(), [](auto&) { return true; }),
              2);

    clear_chat_log(path);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(rotated));
}

TEST(ChatLog, HeaderOnceGuardsQuotesAndMode) {
    nv::test::TempDir dir;
    const auto path = dir / "sub" / "chat_log.csv";
    ChatState s;
    chat_log_append(s, {"=cmd", "-1, \"two\"\nlines", 0, std::nullopt}, path);
    chat_log_append(s, {"you \u2192 10.0.0.5", " =not a formula", 185'480'451'504'000, std::nullopt}, path);
    EXPECT_EQ(nv::test::read_file(path),
              "Time (UTC),From,Message\n"
              "1970-01-01 00:00:00,'=cmd,\"'-1, \"\"two\"\"\nlines\"\n"
              ",you \u2192 10.0.0.5, =not a formula\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(s.history.size(), 2u);

    LogCapture logs;
    clear_chat_log(path);
    clear_chat_log(path);
    EXPECT_EQ(logs.count_containing("INFO NembraViewer3::networking: Cleared chat log"), 2u);
    chat_log_append(s, {"A", "b", 1, std::nullopt}, path);
    EXPECT_EQ(nv::test::read_file(path), "Time (UTC),From,Message\n1970-01-01 00:00:01,A,b\n");
    clear_chat_log(std::nullopt);
    EXPECT_EQ(logs.count_containing("ERROR NembraViewer3::networking: Failed to clear chat log: no config directory"),
              1u);
}

TEST(ChatLog, UnwritableFileStillKeepsTheLine) {
    LogCapture logs;
    nv::test::TempDir dir;
    ChatState s;
    chat_log_append(s, {"A", "b", 1, std::nullopt}, dir.path());  // a folder, not a file
    EXPECT_EQ(s.history.size(), 1u);
    EXPECT_EQ(logs.count_containing("WARN NembraViewer3::networking: Couldn't add a message to the chat log"), 1u);
}

}  // namespace
}  // namespace nv::web
