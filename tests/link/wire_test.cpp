#include <gtest/gtest.h>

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
    for (auto b : {'n', 'v', 'H', 'T'}) with_host_time.push_back(static_cast<std::uint8_t>(b));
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
    exact.insert(exact.end(), 28, AudioEndpointV4{});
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
        Timeline{120.5, -2'500'000, {3, 250'000}},
        SessionMembership{SessionId{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11}}},
        StartStopState{true, 4'000'000, {1, 500'000'000}},
        MeasurementEndpointV4{{0x0A010203, 20809}},
        AudioEndpointV4{{0xC0A80007, 5000}},
    };
    return entries;
}

TEST(Payload, RoundTripsEveryKindWithItsSize) {
    const std::size_t sizes[] = {16, 16, 16, 32, 16, 25, 14, 14};
    for (std::size_t i = 0; i < every_kind().size(); ++i) {
        const auto& entry = every_kind()[i];
        EXPECT_EQ(encoded_size(entry), sizes[i]) << i;
        auto bytes = encode_payload(std::span(&entry, 1));
        ASSERT_TRUE(bytes) << i;
        EXPECT_EQ(bytes->size(), sizes[i]) << i;
        auto back = parse_payload_entries(*bytes);
        ASSERT_TRUE(back) << i;
        ASSERT_EQ(back->size(), 1u);
        EXPECT_EQ(back->front(), entry) << i;
    }
    auto all = encode_payload(every_kind());
    ASSERT_TRUE(all);
    EXPECT_EQ(*parse_payload_entries(*all), every_kind());
}

TEST(Payload, RefusesWhatItCannotRepresentOrRead) {
    const std::uint64_t too_many_secs =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 1'000'000 + 1;
    const std::vector<PayloadEntry> unrepresentable[] = {
        {Timeline{120.0, 0, {too_many_secs, 0}}},
        {StartStopState{false, 0, {std::numeric_limits<std::uint64_t>::max(), 0}}},
    };
    for (const auto& e : unrepresentable) {
        auto out = encode_payload(e);
        ASSERT_FALSE(out);
        EXPECT_EQ(to_text(out.error()), "time out of range");
    }

    auto start_stop = *encode_payload(std::vector<PayloadEntry>{StartStopState{true, 1, {}}});
    auto bad_bool = start_stop;
    bad_bool[8] = 2;
    auto timeline = *encode_payload(std::vector<PayloadEntry>{Timeline{1.0, 0, {}}});
    auto negative_time = timeline;
    for (int i = 24; i < 32; ++i) negative_time[i] = 0xFF;
    auto wrong_size = Bytes{'n', 'v', 'H', 'T', 0, 0, 0, 4, 1, 2, 3, 4};
    auto short_value = Bytes(timeline.begin(), timeline.end() - 1);
    auto short_header = Bytes{'n', 'v', 'H', 'T', 0, 0, 0};
    struct Case {
        const char* what;
        Bytes payload;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"bool 2", bad_bool, "decoding error: invalid bool value: 2"},
        {"negative time", negative_time, "time out of range"},
        {"known key, other size", wrong_size, "payload entry nvHT has 4 value bytes, expected 8"},
        {"value cut short", short_value, "decoding error: unexpected end of input"},
        {"entry header cut short", short_header, "decoding error: unexpected end of input"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_payload_entries(c.payload);
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_EQ(to_text(parsed.error()), c.error) << c.what;
    }

    // Another peer's kind is skipped by its size; what follows still counts.
    Bytes mixed = {'x', 'y', 'z', 'w', 0, 0, 0, 2, 9, 9};
    mixed.insert(mixed.end(), start_stop.begin(), start_stop.end());
    auto parsed = parse_payload_entries(mixed);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (std::vector<PayloadEntry>{StartStopState{true, 1, {}}}));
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
        Timeline{120.5, -2'500'000, {3, 250'000}},
        SessionMembership{SessionId{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11}}},
        StartStopState{true, 4'000'000, {1, 500'000'000}},
        MeasurementEndpointV4{{0x0A010203, 20809}},
        AudioEndpointV4{{0xC0A80007, 5000}},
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
              "Timeline 120.5 -2500000 3000250\n"
              "SessionMembership aabbccddeeff0011\n"
              "StartStopState 1 4000000 1500000\n"
              "MeasurementEndpointV4 10.1.2.3 20809\n"
              "AudioEndpointV4 192.168.0.7 5000\n");
}

}  // namespace
