// Multicast joins and the outgoing multicast interface, on the namespace's own interfaces.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "platform/interfaces.h"
#include "platform/udp.h"
#include "testsupport/netns.h"

namespace nv::platform {
namespace {

TEST(Multicast, JoinsOnAnyWorkingInterfaceAndSendsFromTheChosenOne) {
    ASSERT_EQ(nv::test::add_veth("nvm0", "10.79.0.1/24"), "");
    boost::asio::io_context io;
    const std::uint32_t group = 0xEFFF0009;  // 239.255.0.9
    auto rx = bind_udp(io.get_executor(), "0.0.0.0", 0, true);
    ASSERT_TRUE(rx);
    const auto port = rx->local_endpoint().port();

    auto addresses = multicast_interface_addresses();
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), 0x7F000001u), addresses.end());
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), 0x0A4F0001u), addresses.end());
    EXPECT_TRUE(join_multicast_on(*rx, group, {0xC0000201 /* not ours */, 0x7F000001}) == boost::system::error_code{});
    EXPECT_FALSE(join_multicast_on(*rx, group, {0xC0000201}) == boost::system::error_code{});
    EXPECT_FALSE(join_multicast_on(*rx, group, {}) == boost::system::error_code{});

    auto tx = bind_udp(io.get_executor(), "0.0.0.0", 0);
    ASSERT_TRUE(tx);
    EXPECT_FALSE(set_multicast_interface(*tx, 0x7F000001));
    EXPECT_TRUE(set_multicast_interface(*tx, 0xC0000201));
    const std::uint8_t byte = 42;
    tx->send_to(boost::asio::buffer(&byte, 1), udp::endpoint(boost::asio::ip::address_v4(group), port));
    std::uint8_t got = 0;
    udp::endpoint from;
    rx->receive_from(boost::asio::buffer(&got, 1), from);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(from.address().to_v4().to_uint(), 0x7F000001u);
}

TEST(BindUdp, RefusesTextThatIsNotAnIpv4Address) {
    boost::asio::io_context io;
    EXPECT_FALSE(bind_udp(io.get_executor(), "localhost", 0));
    EXPECT_FALSE(bind_udp(io.get_executor(), "192.0.2.1", 0));  // not on this host
    EXPECT_TRUE(bind_udp(io.get_executor(), "127.0.0.1", 0));
}

TEST(OpenUdp, FamilyFollowsTheBindAddress) {
    boost::asio::io_context io;
    auto v6 = open_udp(io.get_executor(), {.bind_address = boost::asio::ip::address_v6::loopback(), .port = 0});
    ASSERT_TRUE(v6) << v6.error().code.message();
    EXPECT_EQ(endpoint_text(v6->local_endpoint()).rfind("[::1]:", 0), 0u);
    auto elsewhere = open_udp(io.get_executor(), {.bind_address = boost::asio::ip::make_address_v4("192.0.2.1")});
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().step, UdpStep::Bind);
    EXPECT_EQ(elsewhere.error().code, boost::system::error_code(EADDRNOTAVAIL, boost::system::system_category()));
}

}  // namespace
}  // namespace nv::platform
