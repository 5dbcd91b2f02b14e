#include "platform/udp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>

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

int int_option(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0) << name;
    return value;
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(OpenUdp, CreatesCloseOnExecNonBlockingAndSetsEachOption) {
    boost::asio::io_context io;
    const auto loopback = boost::asio::ip::address_v4::loopback();
    const UdpOptions all{.bind_address = loopback,
                         .reuse_address = true,
                         .broadcast = true,
                         .multicast_all_off = true,
                         .multicast_interface = loopback.to_uint(),
                         .multicast_ttl = 7,
                         .multicast_loop = false,
                         .packet_info = true,
                         .receive_timestamps = true};
    // Nothing asked: the kernel's defaults stay (multicast TTL 1, loop on, IP_MULTICAST_ALL on).
    const UdpOptions none{.bind_address = loopback};
    for (const auto* options : {&all, &none}) {
        const bool on = options == &all;
        auto opened = open_udp(io.get_executor(), *options);
        ASSERT_TRUE(opened) << opened.error().code.message();
        const int fd = opened->native_handle();
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_REUSEADDR) != 0, on);
        EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_BROADCAST) != 0, on);
        EXPECT_EQ(int_option(fd, IPPROTO_IP, IP_MULTICAST_ALL) != 0, !on);
        EXPECT_EQ(int_option(fd, IPPROTO_IP, IP_MULTICAST_TTL), on ? 7 : 1);
        EXPECT_EQ(int_option(fd, IPPROTO_IP, IP_MULTICAST_LOOP) != 0, !on);
        EXPECT_EQ(int_option(fd, IPPROTO_IP, IP_PKTINFO) != 0, on);
        EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_TIMESTAMPNS) != 0, on);
        in_addr interface {};
        socklen_t size = sizeof interface;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface, &size), 0);
        EXPECT_EQ(ntohl(interface.s_addr), on ? loopback.to_uint() : 0u);
        const auto local = opened->local_endpoint();
        EXPECT_EQ(local.address(), loopback);
        EXPECT_NE(local.port(), 0);
    }
    auto unbound = open_udp(io.get_executor(), {.bind = false});
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->local_endpoint().port(), 0);
    EXPECT_EQ(test::sockets_kept_across_exec(), std::vector<int>{});
}

TEST(OpenUdp, NamesTheFailedStepAndClosesTheDescriptor) {
    boost::asio::io_context io;
    const auto loopback = boost::asio::ip::address_v4::loopback();
    auto taken = open_udp(io.get_executor(), {.bind_address = loopback});
    ASSERT_TRUE(taken);
    const std::uint16_t port = taken->local_endpoint().port();
    struct Case {
        const char* name;
        UdpOptions options;
        UdpStep step;
        int error;
    };
    const Case cases[] = {
        {"port taken", {.bind_address = loopback, .port = port}, UdpStep::Bind, EADDRINUSE},
        {"port taken, reuse on one side only",
         {.bind_address = loopback, .port = port, .reuse_address = true},
         UdpStep::Bind,
         EADDRINUSE},
        {"interface not on this host",
         {.bind_address = loopback, .multicast_interface = 0xC0000201},
         UdpStep::MulticastInterface,
         EADDRNOTAVAIL},
        {"TTL out of range", {.bind_address = loopback, .multicast_ttl = 256}, UdpStep::Ttl, EINVAL},
    };
    const auto before = open_descriptors();
    for (const auto& c : cases) {
        auto opened = open_udp(io.get_executor(), c.options);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error().step, c.step) << c.name;
        EXPECT_EQ(opened.error().code, boost::system::error_code(c.error, boost::system::system_category())) << c.name;
        EXPECT_EQ(open_descriptors(), before) << c.name;
    }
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
