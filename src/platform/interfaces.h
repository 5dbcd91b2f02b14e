#pragma once
// IPv4 interface enumeration (getifaddrs); stands in for the IP Helper adapter list.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace nv::platform {

struct Ipv4Interface {
    std::string name;         // e.g. "eth0"
    std::uint32_t address;    // host order, first octet most significant
    std::uint32_t netmask;    // host order
    std::uint32_t broadcast;  // host order; 0 when the interface has none
    bool up = false;
    bool loopback = false;
    bool multicast = false;
    std::uint32_t index = 0;  // of the device ("eth0" for the alias "eth0:1"); 0 when unknown
    bool running = false;     // IFF_RUNNING: the device has carrier
};

std::expected<std::vector<Ipv4Interface>, std::string> list_ipv4_interfaces();

std::string ipv4_to_text(std::uint32_t address);
// A complete dotted quad only ("a.b.c.d", decimal, no leading zeros); anything after it, an
// embedded NUL included, makes the text invalid.
std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view text);

}  // namespace nv::platform
