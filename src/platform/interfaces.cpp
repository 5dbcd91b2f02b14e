#include "platform/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace nv::platform {

std::expected<std::vector<Ipv4Interface>, std::string> list_ipv4_interfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::unexpected(std::string("getifaddrs: ") + std::strerror(errno));
    std::vector<Ipv4Interface> out;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        Ipv4Interface iface;
        iface.name = it->ifa_name ? it->ifa_name : "";
        iface.address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        if (it->ifa_netmask)
            iface.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
        if ((it->ifa_flags & IFF_BROADCAST) && it->ifa_broadaddr)
            iface.broadcast = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_broadaddr)->sin_addr.s_addr);
        iface.up = (it->ifa_flags & IFF_UP) != 0;
        iface.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        iface.multicast = (it->ifa_flags & IFF_MULTICAST) != 0;
        iface.running = (it->ifa_flags & IFF_RUNNING) != 0;
        // An alias label names its device before the colon; the index is the device's.
        const std::string device = iface.name.substr(0, iface.name.find(':'));
        iface.index = if_nametoindex(device.c_str());
        out.push_back(std::move(iface));
    }
    freeifaddrs(list);
    return out;
}

std::string ipv4_to_text(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view text) {
    // inet_pton reads a C string: text past an embedded NUL would be ignored, not refused.
    in_addr addr{};
    if (text.size() > 15 || text.find('\0') != std::string_view::npos ||
        inet_pton(AF_INET, std::string(text).c_str(), &addr) != 1)
        return std::unexpected("invalid IPv4 address syntax");
    return ntohl(addr.s_addr);
}

}  // namespace nv::platform
