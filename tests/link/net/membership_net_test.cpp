#include "link_fixture.h"

namespace {

using namespace nv::link;
using namespace nv::link::test;
using nv::log::Level;

// interface_membership driven by hand: the messenger starts with nothing registered and a monitor
// that only the test moves.
struct Membership : LinkNet {
    std::shared_ptr<TopologyMonitor> monitor = TopologyMonitor::detached();
    InterfaceFailures failures;

    void SetUp() override {
        LinkNet::SetUp();
        create({.topology = [&] { return std::expected<std::shared_ptr<TopologyMonitor>, Error>(monitor); },
                .scan = [] { return std::expected<std::vector<Ipv4Interface>, Error>(); }});
        io([&] { tasks = std::make_unique<TaskSet>(ex()); });
    }
    void reconcile(const std::vector<Ipv4Interface>& scanned, std::optional<std::uint64_t> generation = {}) {
        io([&] {
            interface_membership(ex(), *messenger->discovery_socket, receive_context(), *tasks, scanned,
                                 generation.value_or(monitor->generation()), failures);
        });
    }
    // The map's value for `address` and its further registrations, by device name.
    std::vector<std::string> chain(std::uint32_t address) {
        return io([&] {
            std::vector<std::string> out;
            std::lock_guard lock(messenger->socket_map->mutex);
            auto it = messenger->socket_map->by_address.find(address);
            if (it == messenger->socket_map->by_address.end()) return out;
            out.push_back(it->second.interface.name);
            for (const auto& r : it->second.same_address) out.push_back(r.interface.name);
            return out;
        });
    }
};

TEST_F(Membership, RepeatedFailuresWarnOnceThenDebugAndWarnAgainOnNews) {
    ASSERT_EQ(nv::test::add_veth("nva", "10.61.0.1/24"), "");
    const Ipv4Interface a{0x0A3D0063, index_of("nva"), "nva"};  // 10.61.0.99, not yet on nva
    const std::string name = debug_text(a);
    const std::string unassigned = name + ": Cannot assign requested address (os error 99)";
    const std::string stale = name + ": interface topology changed during registration";

    reconcile({a});
    reconcile({a});
    reconcile({a});
    EXPECT_EQ(count(Level::Warn, "failed to set up interface " + unassigned), 1u);
    EXPECT_EQ(count(Level::Debug, "still cannot set up interface " + unassigned), 2u);

    sh("ip addr add 10.61.0.99/24 dev nva");
    monitor->on_topology_change();
    reconcile({a}, monitor->generation() - 1);  // another text for the same interface
    EXPECT_EQ(count(Level::Warn, "failed to set up interface " + stale), 1u);

    reconcile({a});
    EXPECT_EQ(count(Level::Info, "joined Ableton Link multicast group on interface 10.61.0.99"), 1u);
    EXPECT_EQ(tasks->size(), 1u);
    reconcile({});
    reconcile({a}, monitor->generation() - 1);  // after a success: WARN again
    EXPECT_EQ(count(Level::Warn, "failed to set up interface " + stale), 2u);
    reconcile({});                              // dropped out of a scan ...
    reconcile({a}, monitor->generation() - 1);  // ... and failing again when back: WARN again
    EXPECT_EQ(count(Level::Warn, "failed to set up interface " + stale), 3u);
    EXPECT_EQ(count(Level::Debug, "still cannot set up interface " + stale), 0u);
}

TEST_F(Membership, OneAddressOnThreeDevicesKeepsItsChainInOrder) {
    for (auto dev : {"nva", "nvb", "nvc"}) ASSERT_EQ(nv::test::add_veth(dev, "10.70.0.1/24"), "");
    const Ipv4Interface a{0x0A460001, index_of("nva"), "nva"}, b{0x0A460001, index_of("nvb"), "nvb"},
        c{0x0A460001, index_of("nvc"), "nvc"};
    reconcile({a, b, c});
    EXPECT_EQ(chain(0x0A460001), (std::vector<std::string>{"nva", "nvb", "nvc"}));
    EXPECT_TRUE(joined("nva") && joined("nvb") && joined("nvc"));
    const auto changes = messenger->interface_change_count->load();

    reconcile({b, c});  // the value goes: the later of the two others takes the address
    EXPECT_EQ(chain(0x0A460001), (std::vector<std::string>{"nvc", "nvb"}));
    EXPECT_FALSE(joined("nva"));
    EXPECT_TRUE(joined("nvb") && joined("nvc"));
    EXPECT_EQ(messenger->interface_change_count->load(), changes + 1);

    reconcile({b, c});  // nothing to do
    EXPECT_EQ(messenger->interface_change_count->load(), changes + 1);
}

TEST_F(Membership, TwoAddressesOnOneDeviceShareOneMembership) {
    ASSERT_EQ(nv::test::add_veth("nva", "10.61.0.1/24"), "");
    sh("ip addr add 10.61.0.2/24 dev nva");
    const Ipv4Interface one{0x0A3D0001, index_of("nva"), "nva"}, two{0x0A3D0002, index_of("nva"), "nva"};
    reconcile({one, two});
    EXPECT_EQ(registrations().size(), 2u);
    EXPECT_TRUE(joined("nva"));

    auto leases = io([&] {
        std::vector<std::shared_ptr<Lease>> out;
        for (auto& r : snapshot_registrations(*messenger->socket_map)) out.push_back(r.lease);
        return out;
    });
    reconcile({one});
    EXPECT_TRUE(joined("nva"));
    EXPECT_EQ(count(Level::Info, "left Ableton Link multicast group on interface 10.61.0.2"), 1u);

    // A scan under a newer generation replaces the registration: left and joined again.
    monitor->on_topology_change();
    reconcile({one});
    EXPECT_EQ(count(Level::Info, "left Ableton Link multicast group on interface 10.61.0.1"), 1u);
    EXPECT_EQ(count(Level::Info, "joined Ableton Link multicast group on interface 10.61.0.1"), 2u);
    EXPECT_TRUE(joined("nva"));

    reconcile({});  // an empty scan removes everything and leaves every membership
    EXPECT_TRUE(registrations().empty());
    EXPECT_FALSE(joined("nva"));
    for (const auto& lease : leases) EXPECT_TRUE(lease->invalidated);
}

}  // namespace
