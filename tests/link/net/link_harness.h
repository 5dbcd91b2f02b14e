#pragma once
// Helpers for Link tests inside a private network namespace: running code on "Link IO",
// reading the kernel's IGMP membership table, a peer namespace across a veth.
#include <gtest/gtest.h>
#include <net/if.h>

#include <boost/asio/post.hpp>
#include <cstdio>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/io_context.h"
#include "link/link_io.h"
#include "testsupport/netns.h"

namespace nv::link::test {

inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Device name -> groups joined on it (dotted), from /proc/net/igmp.
std::map<std::string, std::set<std::string>> igmp_groups();

inline bool joined(const std::string& device) { return igmp_groups()[device].count("224.76.78.75") == 1; }

inline std::uint32_t index_of(const std::string& device) { return if_nametoindex(device.c_str()); }

inline void sh(const std::string& command) { ASSERT_EQ(nv::test::run_command(command), 0) << command; }

// A second namespace holding the peer end `<veth>p` of a veth made by add_veth, with `cidr`;
// removed when this goes.
struct PeerNamespace {
    std::string name;
    PeerNamespace(const std::string& veth, const std::string& cidr);
    ~PeerNamespace();
    std::string exec(const std::string& command) const { return "ip netns exec " + name + " " + command; }
};

// A bridge `bridge` (snooping off) in this namespace and namespaces `<prefix><pid>_<i>` for i
// in [first, last], each holding `<prefix><i>p` of a veth whose other end is on the bridge, with
// the address `<subnet>.<i>/24` (and the Link group routed there when `route_group`); the
// namespaces are removed when this goes.
struct BridgedNamespaces {
    std::vector<std::string> names;
    BridgedNamespaces(const std::string& bridge, const std::string& prefix, const std::string& subnet, int first,
                      int last, bool route_group = false);
    ~BridgedNamespaces();
};

}  // namespace nv::link::test
