#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "link_fixture.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace {

using namespace nv::link;
using namespace nv::link::test;
using nv::log::Level;
using nv::test::eventually;

constexpr std::uint32_t kA = 0x0A3D0001;  // 10.61.0.1 on nva
constexpr std::uint32_t kB = 0x0A3E0001;  // 10.62.0.1 on nvb

int int_option(boost::asio::ip::udp::socket& s, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(s.native_handle(), level, name, &value, &size);
    return value;
}

TEST_F(LinkNet, IngressSocketsSetTheirOptionsAndCheckIndexes) {
    ASSERT_EQ(nv::test::add_veth("nva", "10.61.0.1/24"), "");
    const std::uint32_t index = index_of("nva");
    io([&] {
        auto zero = open_ingress_socket(ex(), kA, 0, true, 0);
        ASSERT_FALSE(zero);
        EXPECT_EQ(zero.error().text, "zero interface index");
        EXPECT_EQ(zero.error().kind, ErrorKind::InvalidInput);

        auto pinned = open_ingress_socket(ex(), kA, 0, true, index);
        ASSERT_TRUE(pinned) << pinned.error().text;
        auto& s = *(*pinned)->socket;
        EXPECT_EQ(int_option(s, IPPROTO_IP, IP_UNICAST_IF), static_cast<int>(htonl(index)));
        EXPECT_EQ(int_option(s, SOL_SOCKET, SO_REUSEADDR), 0);
        EXPECT_EQ(int_option(s, SOL_SOCKET, SO_BROADCAST), 1);
        EXPECT_EQ(int_option(s, IPPROTO_IP, IP_PKTINFO), 1);
        EXPECT_EQ(s.local_endpoint().address().to_v4().to_uint(), kA);

        for (std::uint32_t bad : {0u, 16'777'216u}) {
            auto refused = set_multicast_interface(s, bad);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().text, "multicast interface index out of range");
        }
        auto highest = set_multicast_interface(s, 16'777'215u);  // passes the range check; no such device here
        EXPECT_TRUE(!highest && highest.error().text != "multicast interface index out of range");

        auto discovery = open_ingress_socket(ex(), 0, 20808, false, 0);
        ASSERT_TRUE(discovery) << discovery.error().text;
        EXPECT_EQ(int_option(*(*discovery)->socket, SOL_SOCKET, SO_REUSEADDR), 1);
        EXPECT_EQ(int_option(*(*discovery)->socket, IPPROTO_IP, IP_UNICAST_IF), 0);

        // A datagram larger than the buffer is a failed receive.
        boost::asio::ip::udp::socket sender(ex(), boost::asio::ip::udp::v4());
        std::vector<char> big(600, 'x');
        sender.send_to(boost::asio::buffer(big), s.local_endpoint());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DatagramBuffer buffer;
        auto received = recv_msg(**pinned, buffer);
        ASSERT_FALSE(received);
        EXPECT_EQ(received.error().text, "Message too long (os error 90)");
        auto nothing = recv_msg(**pinned, buffer);
        ASSERT_FALSE(nothing);
        EXPECT_TRUE(would_block(nothing.error()));
    });
}

TEST_F(LinkNet, DiscoveryPortHeldWithoutReuseFailsTheStart) {
    int held = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(20808);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    auto made = io([&] { return create_messenger(ex()); });
    close(held);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text,
              "failed to bind Ableton Link multicast socket on 0.0.0.0:20808: Address already in use (os error 98)");
    EXPECT_EQ(made.error().kind, ErrorKind::AddrInUse);
}

TEST_F(LinkNet, AHostWithoutInterfacesStillStarts) {
    create();
    EXPECT_TRUE(registrations().empty());
    EXPECT_EQ(count(Level::Warn, "no identified discovery interface available; waiting for an interface scan"), 1u);
    EXPECT_EQ(messenger->interface_change_count->load(), 1u);
    EXPECT_EQ(messenger->ttl, 2);
    EXPECT_EQ(messenger->ttl_ratio, 20);
    EXPECT_EQ(messenger->group_id, 0);
}

TEST_F(LinkNet, JoinsOnEveryInterfaceAndDatagramsArriveWithTheirInterface) {
    ASSERT_EQ(nv::test::add_veth("nva", "10.61.0.1/24"), "");
    ASSERT_EQ(nv::test::add_veth("nvb", "10.62.0.1/24"), "");
    PeerNamespace peer("nva", "10.61.0.2/24");
    // The kernel reports a carrier coming up up to a second late; such a report during create()
    // makes the start-up registrations stale (the scan task would register them again, but this
    // test checks the start-up ones). So both links are up and the kernel quiet first.
    const auto up = [](const char* device) {
        return nv::test::run_command(std::string("ip link show ") + device + " | grep -q 'state UP'") == 0;
    };
    ASSERT_TRUE(eventually([&] { return up("nva") && up("nvb"); }, std::chrono::seconds(20)));
    settle();

    // tshark on the peer's end sees the reports the join sends.
    // Files of this run only: a line left by an earlier run would pass the wait below at once.
    const nv::test::TempDir dir;
    const std::string reports = (dir / "igmp_reports.txt").string();
    const std::string ready = (dir / "tshark_ready.txt").string();
    // Joined on every path out of the test: tshark ends at its first report or its time limit.
    std::jthread tshark([&] {
        nv::test::run_command(
            peer.exec("tshark -l -i nvap -f igmp -c 1 -a duration:60 -T fields -e igmp.type "
                      "-e igmp.maddr > " +
                      reports + " 2> " + ready));
    });
    ASSERT_TRUE(
        eventually([&] { return output_of("cat " + ready).find(nv::test::kTsharkCapturing) != std::string::npos; },
                   std::chrono::seconds(60)));

    create();
    EXPECT_EQ(count(Level::Info, "joined Ableton Link multicast group on interface 10.61.0.1"), 1u);
    EXPECT_EQ(count(Level::Info, "joined Ableton Link multicast group on interface 10.62.0.1"), 1u);
    EXPECT_TRUE(joined("nva"));
    EXPECT_TRUE(joined("nvb"));
    EXPECT_FALSE(joined("lo"));
    tshark.join();
    EXPECT_NE(output_of("cat " + reports).find("224.76.78.75"), std::string::npos) << output_of("cat " + ready);

    start_receivers();
    std::uint16_t port = 0;
    for (const auto& r : registrations())
        if (r.interface.addr == kA) port = r.socket->local_endpoint().port();
    ASSERT_NE(port, 0);
    const std::string send = peer.exec(
        "/usr/bin/python3 -c 'import socket\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(\"10.61.0.2\"))\n"
        "s.sendto(b\"m\" * 20, (\"224.76.78.75\", 20808))\n"
        "s.sendto(b\"u\" * 21, (\"10.61.0.1\", " +
        std::to_string(port) + "))'");
    sh(send);
    ASSERT_TRUE(eventually([&] { return tally->count >= 2; }, std::chrono::seconds(10)));
    const auto got = tally->datagrams();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& d : got) {
        EXPECT_EQ(d.arrival_index, index_of("nva"));
        EXPECT_EQ(d.from.address().to_string(), "10.61.0.2");
        if (d.size == 20)
            EXPECT_EQ(d.destination, kLinkGroup);
        else
            EXPECT_EQ(d.destination, kA);
    }

    // Registering the same interface again opens a socket, closes it and changes nothing.
    const auto before = registrations().size();
    auto again = io([&] {
        return register_interface(ex(), *messenger->discovery_socket, *messenger->socket_map,
                                  {kA, index_of("nva"), "nva"}, messenger->topology, messenger->topology->generation());
    });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "interface is already registered");
    EXPECT_EQ(again.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(registrations().size(), before);
}

TEST_F(LinkNet, RegistrationUnderAnOldGenerationIsRefused) {
    ASSERT_EQ(nv::test::add_veth("nva", "10.61.0.1/24"), "");
    auto monitor = TopologyMonitor::detached();
    create({.topology = [&] { return std::expected<std::shared_ptr<TopologyMonitor>, Error>(monitor); },
            .scan = [] { return std::expected<std::vector<Ipv4Interface>, Error>(); }});
    monitor->on_topology_change();
    auto r = io([&] {
        return register_interface(ex(), *messenger->discovery_socket, *messenger->socket_map,
                                  {kA, index_of("nva"), "nva"}, monitor, 0);
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "interface topology changed during registration");
    EXPECT_EQ(r.error().kind, ErrorKind::NotConnected);
    EXPECT_FALSE(joined("nva"));
}

TEST_F(LinkNet, AddressAndCarrierChangesAreFollowedAtOnce) {
    ASSERT_EQ(nv::test::add_veth("nva", "10.61.0.1/24"), "");
    ASSERT_EQ(nv::test::add_veth("nvb", "10.62.0.1/24"), "");
    sh("ip link add nvc type veth peer name nvcp && ip link set nvc up && ip link set nvcp up");  // no address yet
    settle();
    create();
    start_scan_task();
    // The start-up registrations have no receive task here (the discovery start-up makes those).
    ASSERT_TRUE(registered(kA));
    EXPECT_FALSE(joined("nvc"));

    // A new address: registration, membership and receive task, well before the 5 s tick.
    sh("ip addr add 10.63.0.9/24 dev nvc");
    // (A change makes every registration stale: each is replaced and gets its receive task.)
    const auto each_has_a_task = [&] { return tally->running == static_cast<int>(registrations().size()); };
    EXPECT_TRUE(eventually([&] { return registered(0x0A3F0009) && joined("nvc") && each_has_a_task(); },
                           std::chrono::seconds(2)));
    EXPECT_EQ(count(Level::Info, "joined Ableton Link multicast group on interface 10.63.0.9"), 1u);

    // Its removal ends the task and leaves the group with the device's last registration.
    sh("ip addr del 10.63.0.9/24 dev nvc");
    EXPECT_TRUE(eventually([&] { return !registered(0x0A3F0009) && !joined("nvc") && each_has_a_task(); },
                           std::chrono::seconds(2)));
    EXPECT_EQ(count(Level::Info, "left Ableton Link multicast group on interface 10.63.0.9"), 1u);

    // Lost carrier: nva's registration goes and with it the membership on nva.
    sh("ip link set nvap down");
    EXPECT_TRUE(eventually([&] { return !registered(kA) && !joined("nva"); }, std::chrono::seconds(2)));
    EXPECT_GE(count(Level::Info, "left Ableton Link multicast group on interface 10.61.0.1"), 1u);
    EXPECT_TRUE(registered(kB));
    EXPECT_TRUE(joined("nvb"));
}

TEST_F(LinkNet, AChangeDuringAScanDiscardsItsResult) {
    ASSERT_EQ(nv::test::add_veth("nva", "10.61.0.1/24"), "");
    ASSERT_EQ(nv::test::add_veth("nvb", "10.62.0.1/24"), "");
    auto monitor = TopologyMonitor::detached();
    create({.topology = [&] { return std::expected<std::shared_ptr<TopologyMonitor>, Error>(monitor); },
            .scan = [] { return std::expected<std::vector<Ipv4Interface>, Error>(); }});
    std::atomic<int> scans = 0;
    start_scan_task({.scan = [&]() -> std::expected<std::vector<Ipv4Interface>, Error> {
        if (++scans == 1) {
            monitor->on_topology_change();  // lands while this scan runs
            return std::vector<Ipv4Interface>{{kA, index_of("nva"), "nva"}};
        }
        return std::vector<Ipv4Interface>{{kB, index_of("nvb"), "nvb"}};
    }});
    EXPECT_TRUE(eventually([&] { return registered(kB); }));
    EXPECT_EQ(scans, 2);
    EXPECT_FALSE(registered(kA));
    EXPECT_EQ(count(Level::Info, "joined Ableton Link multicast group on interface 10.61.0.1"), 0u);
}

boost::asio::awaitable<void> failing_receiver(ReceiveTaskArgs) {
    throw std::runtime_error("receiver broke");
    co_return;
}

TEST_F(LinkNet, AFailedReceiveTaskIsReapedAndReported) {
    ASSERT_EQ(nv::test::add_veth("nva", "10.61.0.1/24"), "");
    create();
    start_scan_task({}, failing_receiver);
    sh("ip addr add 10.61.0.9/24 dev nva");
    // Each address's worker fails: the second failure is the new address's, after its registration.
    EXPECT_TRUE(eventually([&] { return count(Level::Warn, "interface receive worker failed: receiver broke") >= 2; }));
    EXPECT_TRUE(registered(0x0A3D0009));  // the registration stays
}

}  // namespace
