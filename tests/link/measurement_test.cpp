// Measurement messages, the median of the pongs, and the responder's answers.
#include "link/session/measurement.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/clock.h"
#include "link/session/measurement_message.h"
#include "link/session/payload.h"
#include "link/session/responder.h"

namespace {

using namespace nv::link;
using boost::asio::ip::udp;

using Bytes = std::vector<std::uint8_t>;

Bytes unhex(std::string s) {
    std::erase(s, ' ');
    Bytes b;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(std::stoi(s.substr(i, 2), nullptr, 16));
    return b;
}

const SessionId kSession{{1, 2, 3, 4, 5, 6, 7, 8}};

TEST(MeasurementMessage, PingsAndPongsHaveTheirExactBytes) {
    const std::string head = "5f6c696e6b5f7601";  // "_link_v" 1
    const std::string host = "5f5f6874 00000008 00000000075bcd15";
    const std::string prev = "5f706774 00000008 fffffffffffffff9";
    EXPECT_EQ(encode_ping(Ping{Micros{123'456'789}}), unhex(head + "01" + host));
    EXPECT_EQ(encode_ping(Ping{Micros{123'456'789}, Micros{-7}}), unhex(head + "01" + host + prev));

    // The pong: session, ghost time, then the ping's entries as they came (unknown ones too).
    const Bytes ping = unhex(head + "01" + host + prev + "7a7a7a7a 00000001 ff");
    const auto pong = encode_pong(kSession, Micros{42}, ping);
    ASSERT_TRUE(pong);
    EXPECT_EQ(*pong, unhex(head + "02" + "73657373 00000008 0102030405060708" + "5f5f6774 00000008 000000000000002a" +
                           host + prev + "7a7a7a7a 00000001 ff"));
    auto parsed = parse_measurement(*pong);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, MeasurementMessage(Pong{kSession, Micros{42}, Micros{123'456'789}, Micros{-7}}));
    parsed = parse_measurement(ping);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, MeasurementMessage(Ping{Micros{123'456'789}, Micros{-7}}));

    // A pong that would pass 512 bytes is not made.
    Bytes big = encode_ping(Ping{Micros{1}});
    const Bytes filler = unhex("7a7a7a7a 00000001 ff");
    while (big.size() + 32 + filler.size() <= kMaxMeasurementMessage) big.insert(big.end(), filler.begin(), filler.end());
    EXPECT_TRUE(encode_pong(kSession, Micros{1}, big));
    big.insert(big.end(), filler.begin(), filler.end());
    EXPECT_FALSE(encode_pong(kSession, Micros{1}, big));
}

TEST(MeasurementMessage, RejectsWhatIsNotAMeasurement) {
    const auto ping = encode_ping(Ping{Micros{5}});
    auto with = [&](auto edit) {
        auto b = ping;
        edit(b);
        return b;
    };
    Bytes discovery = {'_', 'a', 's', 'd', 'p', '_', 'v', 1, 1, 2, 0, 0};
    struct Case {
        Bytes bytes;
        std::string error;
    } cases[] = {
        {{}, "message too short"},
        {Bytes(ping.begin(), ping.begin() + 8), "message too short"},
        {discovery, "not a measurement message"},
        {with([](auto& b) { b[7] = 2; }), "not a measurement message"},  // another version
        {with([](auto& b) { b[8] = 3; }), "unknown message type 3"},
        {with([](auto& b) { b.resize(b.size() - 1); }), "decoding error: unexpected end of input"},
        {with([](auto& b) { b.resize(9); }), "no host time"},
        {with([](auto& b) { b[8] = 2; }), "pong without session or ghost time"},
        {with([](auto& b) { b.resize(kMaxMeasurementMessage + 1); }), "message too long"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_measurement(c.bytes);
        ASSERT_FALSE(parsed) << c.error;
        EXPECT_EQ(parsed.error(), c.error);
    }
}

PongSample sample(std::int64_t sent, std::int64_t rtt, std::int64_t offset) {
    // The responder's ghost time at the midpoint is our host time there plus the offset.
    return {Micros{sent}, Micros{sent + rtt}, Micros{sent + rtt / 2 + offset}};
}

TEST(Measurement, MedianOffsetIgnoresSlowPongsAndNeedsThree) {
    struct Case {
        std::vector<PongSample> samples;
        std::optional<std::int64_t> offset;
    } cases[] = {
        {{sample(0, 1000, 500), sample(20'000, 800, 510), sample(40'000, 1200, 490)}, 500},
        // An outlier on each side changes nothing.
        {{sample(0, 1000, 500), sample(20'000, 800, -90'000), sample(40'000, 1200, 490), sample(60'000, 900, 505),
          sample(80'000, 700, 80'000)},
         500},
        // Slow pongs (50 ms or more) are not samples: two left, no decision.
        {{sample(0, 1000, 500), sample(20'000, 50'000, 510), sample(40'000, 1200, 490), sample(60'000, 70'000, 0)},
         std::nullopt},
        {{sample(0, 1000, 100), sample(20'000, 1000, 200), sample(40'000, 1000, 300), sample(60'000, 1000, 400)}, 250},
        {{}, std::nullopt},
        // A pong "before" its ping (a forged echo) is not a sample.
        {{sample(0, -10, 1), sample(0, 1000, 5), sample(0, 1000, 5), sample(0, 1000, 5)}, 5},
        // Nor is a ghost time no clock reaches (it would overflow the offset).
        {{PongSample{Micros{10}, Micros{20}, Micros{std::numeric_limits<std::int64_t>::min()}},
          PongSample{Micros{10}, Micros{20}, Micros{std::numeric_limits<std::int64_t>::max()}}, sample(0, 1000, 5),
          sample(0, 1000, 5)},
         std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto got = median_offset(cases[i].samples);
        ASSERT_EQ(got.has_value(), cases[i].offset.has_value()) << i;
        if (got) {
            EXPECT_EQ(got->count(), *cases[i].offset) << i;
        }
    }
}

struct ResponderFixture : ::testing::Test {
    nv::core::ManualClock clock;
    std::shared_ptr<SessionClockCell> cell = std::make_shared<SessionClockCell>();
    Responder responder{cell, HostClock{&clock}, {}};
    udp::endpoint source{boost::asio::ip::make_address_v4("10.0.0.2"), 40000};
    SessionId session{{9, 9, 9, 9, 9, 9, 9, 9}};

    void SetUp() override {
        clock.advance(std::chrono::seconds(10));
        cell->write({session, GhostXForm{Micros{-4'000'000}}});
    }
};

TEST_F(ResponderFixture, AnswersAPingOnceWithSessionGhostTimeAndEcho) {
    const auto pong = responder.answer(encode_ping(Ping{Micros{777}, Micros{55}}), source);
    ASSERT_TRUE(pong);
    auto parsed = parse_measurement(*pong);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, MeasurementMessage(Pong{session, Micros{6'000'000}, Micros{777}, Micros{55}}));
}

TEST_F(ResponderFixture, DropsMalformedForeignAndOversizedInput) {
    auto ping = encode_ping(Ping{Micros{1}});
    std::vector<std::uint8_t> long_ping = ping;
    long_ping.resize(600, 0);
    std::vector<std::uint8_t> discovery_alive = {'_', 'a', 's', 'd', 'p', '_', 'v', 1, 1, 5,
                                                 0,   0,   1,   2,   3,   4,   5,   6, 7, 8};
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        discovery_alive,
        *encode_pong(session, Micros{1}, ping),  // a pong is never answered
        long_ping,
        std::vector<std::uint8_t>(ping.begin(), ping.end() - 3),
    };
    for (const auto& input : inputs) EXPECT_FALSE(responder.answer(input, source)) << input.size();
}

TEST_F(ResponderFixture, AnswersAtMostAHundredASecondPerSource) {
    const auto ping = encode_ping(Ping{Micros{1}});
    const udp::endpoint other{boost::asio::ip::make_address_v4("10.0.0.3"), 40000};
    int answered = 0;
    for (int i = 0; i < 150; ++i) answered += responder.answer(ping, source).has_value();
    EXPECT_EQ(answered, kMaxPongsPerSecond);
    EXPECT_TRUE(responder.answer(ping, other));  // each source has its own allowance
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(responder.answer(ping, source));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(responder.answer(ping, source));
}

}  // namespace
