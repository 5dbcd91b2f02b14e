// One table of IPv4 address texts against every entry point that takes one: they all accept and
// refuse the same texts.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "app/state_handlers.h"
#include "platform/interfaces.h"
#include "platform/udp.h"

namespace nv::platform {
namespace {

using namespace std::string_literals;

struct AddressCase {
    std::string text;
    bool valid;
};

const std::vector<AddressCase> kAddressCases = {
    {"192.168.1.10", true},
    {"0.0.0.0", true},
    {"255.255.255.255", true},
    {"127.0.0.1", true},
    {"", false},
    {"192.168.001.010", false},  // leading zeros: octal to some parsers
    {"01.2.3.4", false},
    {"192.168.1.10\0junk"s, false},  // text past an embedded NUL
    {"\0"s, false},
    {"localhost", false},  // no name is ever resolved
    {"example.com", false},
    {"1.2.3", false},
    {"1.2.3.4.5", false},
    {"256.1.1.1", false},
    {" 1.2.3.4", false},
    {"1.2.3.4 ", false},
    {"0x7f.0.0.1", false},
    {"2130706433", false},
    {"1.2.3.4:80", false},        // a host carrying a port
    {"123.123.123.1234", false},  // 16 bytes
    {"0000000000001.2.3.4", false},
};

TEST(AddressText, EveryEntryPointAgreesOnTheTable) {
    boost::asio::io_context io;
    for (const auto& c : kAddressCases) {
        SCOPED_TRACE("\"" + c.text + "\" (" + std::to_string(c.text.size()) + " bytes)");
        EXPECT_EQ(parse_ipv4(c.text).has_value(), c.valid);
        EXPECT_EQ(app::parse_source_text(c.text).has_value(), c.valid);
        EXPECT_EQ(parse_target(c.text, 3650).has_value(), c.valid);
        EXPECT_EQ(parse_socket_address(c.text + ":3650").has_value(), c.valid);
        // Binding works only on loopback here; every refused text is refused before any socket.
        if (!c.valid) {
            const auto bound = bind_udp(io.get_executor(), c.text, 0);
            ASSERT_FALSE(bound);
            EXPECT_EQ(bound.error(), boost::asio::error::invalid_argument);
        } else if (c.text == "127.0.0.1") {
            EXPECT_TRUE(bind_udp(io.get_executor(), c.text, 0));
        }
    }
}

TEST(AddressText, SocketAddressPortsAreStrictDecimal) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1.2.3.4:0", true},      {"1.2.3.4:65535", true},   {"1.2.3.4:", false},    {"1.2.3.4:65536", false},
        {"1.2.3.4:-1", false},    {"1.2.3.4:0x10", false},   {"1.2.3.4: 80", false}, {"1.2.3.4:80 ", false},
        {"1.2.3.4:80\0"s, false}, {"1.2.3.4:123456", false}, {"1.2.3.4", false},     {"[::1]:80", true},
        {"[::1\0]:80"s, false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(parse_socket_address(text).has_value(), valid) << "\"" << text << "\"";
}

}  // namespace
}  // namespace nv::platform
