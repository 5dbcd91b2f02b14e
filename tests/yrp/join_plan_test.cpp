#include <gtest/gtest.h>

#include "platform/udp.h"
#include "yrp/listener.h"

namespace nv::yrp {
namespace {

TEST(JoinPlan, DiscoveryTargetFollowsTheListenAddress) {
    struct Case {
        std::optional<std::uint32_t> address;
        std::uint32_t netmask;
        const char* bind;
        const char* target;
        bool broadcast;
        bool link_local;
    };
    const Case cases[] = {
        {std::nullopt, 0, "0.0.0.0:0", "255.255.255.255:7000", true, false},
        {0x7F000001, 0xFF000000, "127.0.0.1:0", "127.0.0.1:7000", false, false},
        {0xA9FE0304, 0xFFFF0000, "169.254.3.4:0", "255.255.255.255:7000", true, true},
        {0xC0A80114, 0xFFFFFF00, "192.168.1.20:0", "192.168.1.255:7000", true, false},
        {0x0A010203, 0xFF000000, "10.1.2.3:0", "10.255.255.255:7000", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bind);
        const auto plan = join_plan(ListenAddress{c.address, c.netmask}, 7000);
        EXPECT_EQ(platform::endpoint_text(plan.bind), c.bind);
        EXPECT_EQ(platform::endpoint_text(plan.target), c.target);
        EXPECT_EQ(plan.broadcast, c.broadcast);
        EXPECT_EQ(plan.link_local, c.link_local);
    }
}

TEST(JoinPlan, ListenTextMustBeAStrictDottedQuad) {
    EXPECT_FALSE(resolve_listen_address("")->address);
    for (const char* bad : {"192.168.01.20", "192.168.1.300", "1.2.3", "1.2.3.4 ", "0192.168.100.200", "::1"}) {
        auto r = resolve_listen_address(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "Invalid IP address: invalid IPv4 address syntax") << bad;
    }
}

}  // namespace
}  // namespace nv::yrp
