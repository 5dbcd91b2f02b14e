#include "platform/interfaces.h"

#include <gtest/gtest.h>

#include <string_view>

TEST(Ipv4Text, ParseAndFormat) {
    EXPECT_EQ(nv::platform::parse_ipv4("127.0.0.2").value(), 0x7F000002u);
    EXPECT_EQ(nv::platform::ipv4_to_text(0xC0A80101u), "192.168.1.1");
    EXPECT_FALSE(nv::platform::parse_ipv4("256.1.1.1"));
    using namespace std::string_view_literals;
    for (auto bad : {"auto"sv, "1.2.3"sv, "1.2.3.4.5"sv, "01.2.3.4"sv, "1.2.3.4 "sv, "1.2.3.4\0junk"sv, ""sv})
        EXPECT_FALSE(nv::platform::parse_ipv4(bad)) << bad;
}
