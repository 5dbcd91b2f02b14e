#include <gtest/gtest.h>

#include <algorithm>

#include "platform/interfaces.h"
#include "testsupport/netns.h"

TEST(Ipv4Interfaces, ListsLoopbackAndAVethAddress) {
    ASSERT_EQ(nv::test::add_veth("nvt0", "10.77.0.1/24"), "");
    auto list = nv::platform::list_ipv4_interfaces();
    ASSERT_TRUE(list) << list.error();
    auto lo = std::find_if(list->begin(), list->end(), [](auto& i) { return i.loopback; });
    ASSERT_NE(lo, list->end());
    EXPECT_EQ(lo->address, 0x7F000001u);
    auto veth = std::find_if(list->begin(), list->end(), [](auto& i) { return i.name == "nvt0"; });
    ASSERT_NE(veth, list->end());
    EXPECT_EQ(veth->address, 0x0A4D0001u);
    EXPECT_EQ(veth->netmask, 0xFFFFFF00u);
    EXPECT_EQ(veth->broadcast, 0x0A4D00FFu);
}
