#include "link_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace nv::link::test {

std::map<std::string, std::set<std::string>> igmp_groups() {
    std::map<std::string, std::set<std::string>> out;
    std::ifstream f("/proc/net/igmp");
    std::string line, device;
    std::getline(f, line);  // heading
    while (std::getline(f, line)) {
        if (line.empty()) continue;
        std::istringstream in(line);
        if (line[0] != '\t' && line[0] != ' ') {
            std::string index;
            in >> index >> device;
            continue;
        }
        std::string hex;
        in >> hex;
        const auto v = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));  // network order, read little-endian
        out[device].insert(std::to_string(v & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." +
                           std::to_string((v >> 16) & 0xFF) + "." + std::to_string(v >> 24));
    }
    return out;
}

PeerNamespace::PeerNamespace(const std::string& veth, const std::string& cidr)
    : name("nvlink" + std::to_string(::getpid()) + veth) {
    const std::string peer = veth + "p";
    sh("ip netns add " + name);
    sh("ip link set " + peer + " netns " + name);
    sh("ip -n " + name + " link set lo up");
    sh("ip -n " + name + " addr add " + cidr + " dev " + peer);
    sh("ip -n " + name + " link set " + peer + " up");
}

PeerNamespace::~PeerNamespace() { (void)nv::test::run_command("ip netns del " + name); }

BridgedNamespaces::BridgedNamespaces(const std::string& bridge, const std::string& prefix, const std::string& subnet,
                                     int first, int last, bool route_group) {
    sh("ip link add " + bridge + " type bridge mcast_snooping 0");
    sh("ip link set " + bridge + " up");
    for (int i = first; i <= last; ++i) {
        const std::string ns = prefix + std::to_string(::getpid()) + "_" + std::to_string(i),
                          veth = prefix + std::to_string(i);
        sh("ip netns add " + ns);
        names.push_back(ns);
        sh("ip link add " + veth + " type veth peer name " + veth + "p");
        sh("ip link set " + veth + "p netns " + ns);
        sh("ip link set " + veth + " master " + bridge + " up");
        sh("ip -n " + ns + " link set lo up");
        sh("ip -n " + ns + " addr add " + subnet + "." + std::to_string(i) + "/24 dev " + veth + "p");
        sh("ip -n " + ns + " link set " + veth + "p up");
        if (route_group) sh("ip -n " + ns + " route add 224.0.0.0/4 dev " + veth + "p");
    }
}

BridgedNamespaces::~BridgedNamespaces() {
    for (const auto& ns : names) (void)nv::test::run_command("ip netns del " + ns);
}

}  // namespace nv::link::test
