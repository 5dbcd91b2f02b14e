#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "link/discovery/message.h"
#include "link/session/payload.h"

namespace {

using namespace nv::link;
using Bytes = std::vector<std::uint8_t>;

const NodeId kNode{{1, 2, 3, 4, 5, 6, 7, 8}};

Bytes header_bytes(std::uint8_t type, std::uint8_t ttl, std::uint16_t group) {
    Bytes b(20);
    const std::uint8_t head[12] = {'_',
                                   'a',
                                   's',
                                   'd',
                                   'p',
                                   '_',
                                   'v',
                                   1,
                                   type,
                                   ttl,
                                   static_cast<std::uint8_t>(group >> 8),
                                   static_cast<std::uint8_t>(group)};
    for (std::size_t i = 0; i < 12; ++i) b[i] = head[i];
    for (std::size_t i = 0; i < 8; ++i) b[12 + i] = kNode.bytes[i];
    return b;
}

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

std::string peer_script() { return std::string(std::getenv("NV_SOURCE_DIR")) + "/tests/link/wire_peer.py"; }

std::string hex(const Bytes& b) {
    static constexpr char d[] = "0123456789abcdef";
    std::string s;
    for (auto x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

Bytes unhex(const std::string& s) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < s.size() && s[i] != '\n'; i += 2)
        b.push_back(std::stoi(s.substr(i, 2), nullptr, 16));
    return b;
}

TEST(DiscoveryHeader, EncodesByteExactly) {
    struct Case {
        const char* what;
        DiscoveryMessageType type;
        std::uint8_t ttl;
        std::uint16_t group;
        std::vector<PayloadEntry> entries;
        Bytes expected;
    };
    Bytes with_host_time = header_bytes(1, 2, 0);
    for (auto b : {'_', '_', 'h', 't'}) with_host_time.push_back(static_cast<std::uint8_t>(b));
    for (std::uint8_t b : {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 1, 0}) with_host_time.push_back(b);
    const std::vector<Case> cases = {
        {"byebye", DiscoveryMessageType::ByeBye, 0, 0, {}, header_bytes(3, 0, 0)},
        {"group is big-endian", DiscoveryMessageType::Alive, 2, 0x1234, {}, header_bytes(1, 2, 0x1234)},
        {"entry after header",
         DiscoveryMessageType::Alive,
         2,
         0,
         {HostTime{std::chrono::microseconds(256)}},
         with_host_time},
    };
    for (const auto& c : cases) {
        auto out = encode_discovery_message(kNode, c.type, c.ttl, c.entries, c.group);
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(*out, c.expected) << c.what;
        auto parsed = parse_discovery_header(*out);
        ASSERT_TRUE(parsed) << c.what;
        EXPECT_EQ(parsed->header, (DiscoveryHeader{c.type, c.ttl, c.group, kNode})) << c.what;
        EXPECT_EQ(parsed->payload.size(), out->size() - DISCOVERY_HEADER_SIZE) << c.what;
    }
    EXPECT_EQ(header_bytes(3, 0, 0).size(), 20u);
}

TEST(DiscoveryHeader, PayloadLimitIs492Bytes) {
    // 4 start/stop states (25 each) and 28 endpoints (14 each): 492 bytes.
    std::vector<PayloadEntry> exact(4, StartStopState{});
    exact.insert(exact.end(), 28, MeasurementEndpointV4{});
    auto full = encode_discovery_message(kNode, DiscoveryMessageType::Alive, 2, exact, 0);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), 512u);

    // 5 start/stop states and 23 host times: 493 bytes.
    std::vector<PayloadEntry> over(5, StartStopState{});
    over.insert(over.end(), 23, HostTime{});
    auto refused = encode_discovery_message(kNode, DiscoveryMessageType::Alive, 2, over, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (CodecError{CodecError::Encode{MessageTooLarge{513, 512}}}));
    EXPECT_EQ(to_text(refused.error()), "encoding error: encoded message of 513 bytes exceeds the maximum of 512");
}

TEST(DiscoveryHeader, DecoderChecksInOrder) {
    auto valid = header_bytes(2, 9, 7);
    auto wrong_version = valid;
    wrong_version[7] = 2;
    auto short_wrong_tag = Bytes(19, 'x');
    auto type0 = header_bytes(0, 0, 0);
    auto type4 = header_bytes(4, 0, 0);
    auto type255 = header_bytes(255, 0, 0);
    struct Case {
        const char* what;
        Bytes datagram;
        const char* error;  // nullptr = decodes
    };
    const std::vector<Case> cases = {
        {"19 bytes", Bytes(valid.begin(), valid.begin() + 19), "invalid message size"},
        {"19 bytes, wrong tag", short_wrong_tag, "invalid message size"},
        {"empty", Bytes{}, "invalid message size"},
        {"another version", wrong_version, "invalid protocol header"},
        {"type 0", type0, nullptr},
        {"type 4", type4, "unknown message type"},
        {"type 255", type255, "unknown message type"},
        {"20 bytes", valid, nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = parse_discovery_header(c.datagram);
        if (c.error) {
            ASSERT_FALSE(parsed) << c.what;
            EXPECT_EQ(to_text(parsed.error()), c.error) << c.what;
        } else {
            ASSERT_TRUE(parsed) << c.what;
            EXPECT_TRUE(parsed->payload.empty()) << c.what;
        }
    }
    auto parsed = parse_discovery_header(valid);
    EXPECT_EQ(parsed->header, (DiscoveryHeader{DiscoveryMessageType::Response, 9, 7, kNode}));
    EXPECT_EQ(message_type_name(0), "INVALID");
    EXPECT_EQ(message_type_name(3), "BYEBYE");
    EXPECT_EQ(message_type_name(4), "UNKNOWN");
}

const std::vector<PayloadEntry>& every_kind() {
    static const std::vector<PayloadEntry> entries = {
        HostTime{std::chrono::microseconds(-17)},
        GhostTime{std::chrono::microseconds(std::numeric_limits<std::int64_t>::max())},
        PrevGhostTime{std::chrono::microseconds(std::numeric_limits<std::int64_t>::min())},
        Timeline{120.0, -2'500'000, {3, 250'000}},
        SessionMembership{SessionId{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11}}},
        StartStopState{true, 4'000'000, {1, 500'000'000}},
        MeasurementEndpointV4{{0x0A010203, 20809}},
    };
    return entries;
}

Bytes unhex_spaced(std::string s) {
    std::erase(s, ' ');
    return unhex(s);
}

TEST(Payload, EachKindHasItsPublicKeyAndExactBytes) {
    struct Case {
        PayloadEntry entry;
        const char* bytes;  // key, size, value
    };
    const Case cases[] = {
        {HostTime{std::chrono::microseconds(-17)}, "5f5f6874 00000008 ffffffffffffffef"},
        {GhostTime{std::chrono::microseconds(1)}, "5f5f6774 00000008 0000000000000001"},
        {PrevGhostTime{std::chrono::microseconds(0x0102030405060708)}, "5f706774 00000008 0102030405060708"},
        // 120 BPM: 500,000 microseconds per beat; beat 1.5 is 1,500,000 micro-beats.
        {Timeline{120.0, 1'500'000, {3, 250'000'000}},
         "746d6c6e 00000018 000000000007a120 000000000016e360 0000000000319750"},
        {Timeline{60'000'000.0 / 60'060.0, -1, {}}, "746d6c6e 00000018 000000000000ea9c ffffffffffffffff 0000000000000000"},
        {Timeline{20.0, 0, {}}, "746d6c6e 00000018 00000000002dc6c0 0000000000000000 0000000000000000"},
        {SessionMembership{SessionId{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11}}},
         "73657373 00000008 aabbccddeeff0011"},
        {StartStopState{true, 4'000'000, {1, 500'000'000}}, "73747374 00000011 01 00000000003d0900 000000000016e360"},
        {MeasurementEndpointV4{{0x0A010203, 20809}}, "6d657034 00000006 0a010203 5149"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto bytes = encode_payload(std::span(&c.entry, 1));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, unhex_spaced(c.bytes));
        EXPECT_EQ(bytes->size(), encoded_size(c.entry));
        auto back = parse_payload_entries(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, std::vector<PayloadEntry>{c.entry});
    }
    auto all = encode_payload(every_kind());
    ASSERT_TRUE(all);
    EXPECT_EQ(*parse_payload_entries(*all), every_kind());
    // A tempo comes back as 60,000,000 over its whole microseconds per beat.
    auto odd = encode_payload(std::vector<PayloadEntry>{Timeline{127.3, 0, {}}});
    EXPECT_EQ(std::get<Timeline>(parse_payload_entries(*odd)->front()).tempo, 60'000'000.0 / 471'328.0);
}

TEST(Payload, RefusesWhatItCannotRepresentOrRead) {
    const std::uint64_t too_many_secs =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 1'000'000 + 1;
    struct Unsendable {
        PayloadEntry entry;
        const char* error;
    };
    const Unsendable unsendable[] = {
        {Timeline{120.0, 0, {too_many_secs, 0}}, "time out of range"},
        {StartStopState{false, 0, {std::numeric_limits<std::uint64_t>::max(), 0}}, "time out of range"},
        {Timeline{std::nan(""), 0, {}}, "tempo out of range"},
        {Timeline{0.0, 0, {}}, "tempo out of range"},
        {Timeline{-120.0, 0, {}}, "tempo out of range"},
        {Timeline{1000.0, 0, {}}, "tempo out of range"},
        {Timeline{19.9, 0, {}}, "tempo out of range"},
        {AudioEndpointV4{{0xC0A80007, 5000}}, "AudioEndpointV4 has no wire key"},
    };
    for (const auto& c : unsendable) {
        auto out = encode_payload(std::vector<PayloadEntry>{SessionMembership{}, c.entry});
        ASSERT_FALSE(out) << c.error;
        EXPECT_EQ(to_text(out.error()), c.error);
    }

    const std::string timeline_tail = " 0000000000000000 0000000000000000";
    struct Case {
        const char* what;
        Bytes payload;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"bool 2", unhex_spaced("73747374 00000011 02 0000000000000001 0000000000000000"),
         "decoding error: invalid bool value: 2"},
        {"negative time", unhex_spaced("746d6c6e 00000018 000000000007a120 0000000000000000 ffffffffffffffff"),
         "time out of range"},
        {"zero period", unhex_spaced("746d6c6e 00000018 0000000000000000" + timeline_tail), "tempo out of range"},
        {"negative period", unhex_spaced("746d6c6e 00000018 ffffffffffffffff" + timeline_tail), "tempo out of range"},
        {"lowest period", unhex_spaced("746d6c6e 00000018 8000000000000000" + timeline_tail), "tempo out of range"},
        {"above 999 BPM", unhex_spaced("746d6c6e 00000018 000000000000ea9b" + timeline_tail), "tempo out of range"},
        {"below 20 BPM", unhex_spaced("746d6c6e 00000018 00000000002dc6c1" + timeline_tail), "tempo out of range"},
        {"short value", unhex_spaced("5f5f6874 00000004 01020304"), "payload entry __ht has 4 value bytes, expected 8"},
        {"long value", unhex_spaced("73657373 00000009 010203040506070809"),
         "payload entry sess has 9 value bytes, expected 8"},
        {"value cut short", unhex_spaced("6d657034 00000006 0a01020351"), "decoding error: unexpected end of input"},
        {"entry header cut short", unhex_spaced("5f5f6874 000000"), "decoding error: unexpected end of input"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_payload_entries(c.payload);
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_EQ(to_text(parsed.error()), c.error) << c.what;
    }

    // Kinds this program does not read are skipped by their size; what follows still counts.
    const Bytes mixed = unhex_spaced("78797a77 00000002 0909 61626364 00000006 c0a800071388 73657373 00000008 0102030405060708");
    auto parsed = parse_payload_entries(mixed);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (std::vector<PayloadEntry>{SessionMembership{SessionId{{1, 2, 3, 4, 5, 6, 7, 8}}}}));
}

TEST(CodecError, DisplayTexts) {
    EXPECT_EQ(to_text(CodecError{CodecError::Encode{StringTooLong{70000}}}),
              "encoding error: string of 70000 bytes exceeds the u32 length prefix");
    EXPECT_EQ(to_text(CodecError{CodecError::Decode{InvalidBool{255}}}), "decoding error: invalid bool value: 255");
    EXPECT_EQ(to_text(NodeId{{0, 1, 0xab, 3, 4, 5, 6, 0xff}}), "0x0001ab03040506ff");
}

TEST(WireInterop, AnIndependentEncoderAndDecoderAgree) {
    // Theirs -> ours.
    const Bytes theirs = unhex(run("/usr/bin/python3 " + peer_script() + " encode"));
    auto parsed = parse_discovery_header(theirs);
    ASSERT_TRUE(parsed) << hex(theirs);
    EXPECT_EQ(parsed->header, (DiscoveryHeader{DiscoveryMessageType::Alive, 5, 0x1234, kNode}));
    auto entries = parse_payload_entries(parsed->payload);
    ASSERT_TRUE(entries) << to_text(entries.error());
    const std::vector<PayloadEntry> expected = {
        Timeline{120.0, -2'500'000, {3, 250'000}},
        SessionMembership{SessionId{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11}}},
        StartStopState{true, 4'000'000, {1, 500'000'000}},
        MeasurementEndpointV4{{0x0A010203, 20809}},
        HostTime{std::chrono::microseconds(-17)},
    };
    EXPECT_EQ(*entries, expected);

    // Ours -> theirs.
    auto ours = encode_discovery_message(kNode, DiscoveryMessageType::Response, 2, every_kind(), 0xBEEF);
    ASSERT_TRUE(ours);
    EXPECT_EQ(run("/usr/bin/python3 " + peer_script() + " decode " + hex(*ours)),
              "type=2 ttl=2 group=48879 node=0102030405060708\n"
              "HostTime -17\n"
              "GhostTime 9223372036854775807\n"
              "PrevGhostTime -9223372036854775808\n"
              "Timeline 500000 -2500000 3000250\n"
              "SessionMembership aabbccddeeff0011\n"
              "StartStopState 1 4000000 1500000\n"
              "MeasurementEndpointV4 10.1.2.3 20809\n");
}

}  // namespace
