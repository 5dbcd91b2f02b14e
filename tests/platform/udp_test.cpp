#include "platform/udp.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "testsupport/close_on_exec.h"

namespace nv::platform {
namespace {

TEST(ParseTarget, AcceptsOnlyNumericAddresses) {
    struct Case {
        std::string host;
        std::uint16_t port;
        std::string expected;  // empty = parse error
    };
    const Case cases[] = {
        {"127.0.0.1", 7000, "127.0.0.1:7000"},
        {"255.255.255.255", 3650, "255.255.255.255:3650"},
        {"[::1]", 9000, "[::1]:9000"},
        {"239.0.0.1", 3650, "239.0.0.1:3650"},
        {"localhost", 7000, ""},
        {"", 7000, ""},
        {"10.0.0.1:80", 7000, ""},
        {"::1", 7000, ""},
        {"10.0.0", 7000, ""},
        {"10.0.0.256", 7000, ""},
        {" 10.0.0.1", 7000, ""},
    };
    for (const auto& c : cases) {
        auto r = parse_target(c.host, c.port);
        if (c.expected.empty()) {
            ASSERT_FALSE(r) << c.host;
            EXPECT_EQ(r.error(), "invalid socket address syntax");
        } else {
            ASSERT_TRUE(r) << c.host;
            EXPECT_EQ(endpoint_text(*r), c.expected);
        }
    }
}

TEST(ParseSocketAddress, RejectsBadPorts) {
    for (const char* text : {"1.2.3.4:", "1.2.3.4:65536", "1.2.3.4:-1", "1.2.3.4:1x", "1.2.3.4"})
        EXPECT_FALSE(parse_socket_address(text)) << text;
    EXPECT_TRUE(parse_socket_address("1.2.3.4:65535"));
}

TEST(BindUdp, SocketIsClosedOnExec) {
    boost::asio::io_context io;
    auto bound = bind_udp(io.get_executor(), "127.0.0.1", 0);
    ASSERT_TRUE(bound);
    EXPECT_NE(::fcntl(bound->native_handle(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(test::sockets_kept_across_exec(), std::vector<int>{});
}

}  // namespace
}  // namespace nv::platform
