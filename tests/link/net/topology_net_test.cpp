#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "link/discovery/topology.h"
#include "link_harness.h"
#include "testsupport/eventually.h"

namespace {

using namespace nv::link;
using namespace nv::link::test;

// The usable interfaces by the scan's rules, read from `ip -j -4 addr` by a separate reader.
constexpr const char* kExpected = R"(/usr/bin/python3 -c '
import json, subprocess, ipaddress
rows = set()
for dev in json.loads(subprocess.check_output(["ip", "-j", "-4", "addr"])):
    if "UP" not in dev["flags"] or dev.get("operstate") not in ("UP", "UNKNOWN"):
        continue
    for a in dev.get("addr_info", []):
        ip = ipaddress.IPv4Address(a["local"])
        if ip.is_loopback or ip.is_multicast or str(ip) in ("0.0.0.0", "255.255.255.255"):
            continue
        rows.add((int(ip), dev["ifindex"], dev["ifname"]))
for r in sorted(rows):
    print(ipaddress.IPv4Address(r[0]), r[1], r[2])
')";

TEST(InterfaceScan, MatchesTheKernelsListUnderTheRules) {
    ASSERT_EQ(nv::test::add_veth("nva", "10.61.0.1/24"), "");
    sh("ip addr add 10.61.0.7/24 dev nva label nva:1");  // an alias
    sh("ip addr add 169.254.7.1/16 dev nva");            // link-local: listed
    sh("ip link add nvb type veth peer name nvbp && ip addr add 10.62.0.1/24 dev nvb && ip link set nvb up");
    // nvb's peer stays down: no carrier, not listed.
    ASSERT_EQ(nv::test::add_veth("nvc", "10.63.0.1/24"), "");
    ASSERT_EQ(nv::test::add_veth("nvd", "10.63.0.1/24"), "");  // the same address on a second device
    ASSERT_EQ(nv::test::add_veth("nve", "10.64.0.1/24"), "");
    sh("ip link set nve down");

    auto scanned = scan_ipv4_interfaces();
    ASSERT_TRUE(scanned) << scanned.error().text;
    std::string ours;
    for (const auto& i : *scanned)
        ours += nv::platform::ipv4_to_text(i.addr) + " " + std::to_string(i.index) + " " + i.name + "\n";
    EXPECT_EQ(ours, output_of(kExpected));
    // What the rules had to leave out or keep, to be sure the case above covered them.
    EXPECT_EQ(ours.find("10.62.0.1"), std::string::npos);
    EXPECT_EQ(ours.find("10.64.0.1"), std::string::npos);
    EXPECT_EQ(ours.find("127.0.0.1"), std::string::npos);
    EXPECT_NE(ours.find("169.254.7.1 " + std::to_string(index_of("nva")) + " nva\n"), std::string::npos);
    EXPECT_NE(ours.find("10.61.0.7 " + std::to_string(index_of("nva")) + " nva\n"), std::string::npos);
    EXPECT_NE(ours.find("10.63.0.1 " + std::to_string(index_of("nvc")) + " nvc\n10.63.0.1 " +
                        std::to_string(index_of("nvd")) + " nvd\n"),
              std::string::npos);
}

TEST(InterfaceScan, UsableInterfacesTable) {
    using P = nv::platform::Ipv4Interface;
    auto dev = [](std::string name, std::uint32_t addr, std::uint32_t index, bool up = true, bool running = true) {
        P p{name, addr, 0, 0, up, false, true};
        p.index = index;
        p.running = running;
        return p;
    };
    const std::vector<P> devices = {
        dev("eth1", 0xC0A80001, 3),    dev("lo", 0x7F000001, 1),          dev("m", 0xE0000001, 4),
        dev("z", 0x00000000, 5),       dev("b", 0xFFFFFFFF, 6),           dev("eth0", 0x0A000002, 2),
        dev("eth0:1", 0x0A000002, 2),  dev("down", 0x0A000003, 7, false), dev("nocarrier", 0x0A000004, 8, true, false),
        dev("noindex", 0x0A000005, 0), dev("ll", 0xA9FE0001, 9),          dev("eth9", 0x0A000002, 1),
    };
    const std::vector<Ipv4Interface> expected = {
        {0x0A000002, 1, "eth9"}, {0x0A000002, 2, "eth0"}, {0xA9FE0001, 9, "ll"}, {0xC0A80001, 3, "eth1"}};
    EXPECT_EQ(usable_interfaces(devices), expected);
    EXPECT_EQ(debug_text({0x0A000002, 2, "a\"b"}), "Ipv4Interface { addr: 10.0.0.2, index: 2, name: \"a\\\"b\" }");
}

TEST(TopologyMonitor, CountsKernelChangesAndWakesWaiters) {
    ASSERT_EQ(nv::test::add_veth("nva", "10.61.0.1/24"), "");
    auto context = create_io_context();
    ASSERT_TRUE(context);
    auto monitor = TopologyMonitor::start();
    ASSERT_TRUE(monitor) << monitor.error().text;
    const auto before = (*monitor)->generation();
    std::atomic<bool> woke = false;
    auto wait = [&, m = *monitor]() -> boost::asio::awaitable<void> {
        auto waiting = m->wait_for_change(before);
        co_await std::move(waiting);
        woke = true;
    };
    on_link_io(*context, [&] { boost::asio::co_spawn(context->runtime().executor, wait(), boost::asio::detached); });
    sh("ip addr add 10.61.0.9/24 dev nva");
    EXPECT_TRUE(nv::test::eventually([&] { return woke.load(); }));
    EXPECT_GT((*monitor)->generation(), before);

    const auto after_add = (*monitor)->generation();
    sh("ip link set nvap down");  // lost carrier is a link message
    EXPECT_TRUE(nv::test::eventually([&] { return (*monitor)->generation() > after_add; }));
}

TEST(TopologyMonitor, AChangeBetweenTheComparisonAndTheWaitStillWakes) {
    auto monitor = TopologyMonitor::detached();
    boost::asio::io_context io;
    bool woke = false;
    auto wait = [&]() -> boost::asio::awaitable<void> {
        auto waiting = monitor->wait_for_change(0);
        co_await std::move(waiting);
        woke = true;
    };
    boost::asio::co_spawn(io, wait(), boost::asio::detached);
    io.poll();  // compared (generation 0) and now waiting
    EXPECT_FALSE(woke);
    std::thread([&] { monitor->on_topology_change(); }).join();
    io.restart();
    io.run_for(std::chrono::seconds(2));
    EXPECT_TRUE(woke);
}

}  // namespace
