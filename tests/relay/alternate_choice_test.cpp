// Choosing the alternate node from the room's list.
#include "relay/alternate_choice.h"

#include <gtest/gtest.h>

namespace nv::relay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
const Clock::time_point kNow = Clock::time_point(100s);

std::optional<std::string> pick(const NodeList& nodes, const SkippedNodes& skipped = {},
                                const std::optional<std::string>& current = {},
                                AddressKind room_kind = AddressKind::Public) {
    auto c = choose_alternate(nodes, alternate_candidates(nodes, skipped, kNow, room_kind), current);
    if (!c) return std::nullopt;
    return c->id;
}

TEST(AlternateChoice, ZoneRuleCurrentAlternateAndSkips) {
    const NodeList nodes{{"room", "203.0.113.1", "A", true},
                         {"same-zone", "203.0.113.2", "A", false},
                         {"other-zone", "203.0.113.3", "B", false}};
    EXPECT_EQ(pick(nodes), "other-zone");
    EXPECT_EQ(pick(nodes, {}, std::string("same-zone")), "same-zone");
    EXPECT_EQ(pick(nodes, {{"other-zone", kNow + 1s}}), "same-zone");
    EXPECT_EQ(pick(nodes, {{"other-zone", kNow}}), "other-zone") << "an entry expiring now no longer skips";

    // Room node without a zone, or no node marked self: the first candidate.
    NodeList no_zone = nodes;
    no_zone[0].az = "";
    EXPECT_EQ(pick(no_zone), "same-zone");
    NodeList no_self = nodes;
    no_self[0].self = false;
    EXPECT_EQ(pick(no_self), "room");

    // Two nodes marked self: the first is the room's node; its id is excluded everywhere.
    const NodeList two_self{{"r", "203.0.113.1", "A", true},
                            {"r", "203.0.113.9", "B", false},
                            {"s", "203.0.113.2", "B", true},
                            {"x", "203.0.113.4", "A", false}};
    EXPECT_EQ(pick(two_self), "x");
}

TEST(AlternateChoice, OnlyWellFormedIpv4Addresses) {
    const NodeList nodes{{"room", "203.0.113.1", "A", true},
                         {"empty", "", "B", false},
                         {"octet", "203.0.113.256", "B", false},
                         {"long", "0203.000.113.004", "B", false},
                         {"trailing", "203.0.113.5:443", "B", false}};
    EXPECT_EQ(pick(nodes), std::nullopt);
    auto candidates = alternate_candidates(NodeList{{"ok", "198.51.100.7", "", false}}, {}, kNow, AddressKind::Public);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].address.port(), 443);
}

TEST(AlternateChoice, PrivateTargetsOnlyBesideAPrivateRoomPath) {
    const char* inner[] = {"127.0.0.1", "0.0.0.0",    "169.254.1.1", "224.0.0.1", "255.255.255.255",
                           "10.1.2.3",  "172.16.0.1", "192.168.1.1", "100.64.0.1"};
    for (const char* address : inner) {
        const NodeList nodes{{"room", "203.0.113.1", "A", true}, {"lan", address, "B", false}};
        EXPECT_EQ(pick(nodes), std::nullopt) << address;
        const auto kind = classify(boost::asio::ip::make_address(address));
        EXPECT_NE(kind, AddressKind::Public) << address;
        EXPECT_EQ(pick(nodes, {}, {}, kind), "lan") << address;
    }
    EXPECT_EQ(classify(boost::asio::ip::make_address("172.32.0.1")), AddressKind::Public);
    EXPECT_EQ(classify(boost::asio::ip::make_address("100.128.0.1")), AddressKind::Public);
    // A private room path does not open the way to loopback.
    const NodeList loop{{"room", "10.0.0.1", "A", true}, {"lo", "127.0.0.1", "B", false}};
    EXPECT_EQ(pick(loop, {}, {}, AddressKind::Private), std::nullopt);
}

}  // namespace
}  // namespace nv::relay
