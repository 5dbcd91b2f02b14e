// Whole Link peers in one namespace: instances that find, track and leave each other, and an
// independent peer (tests/link/discovery_peer.py) that sends what a hostile or broken peer might.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "core/log.h"
#include "link/discovery/link_instance.h"
#include "link/discovery/peers.h"
#include "link_harness.h"
#include "testsupport/eventually.h"

namespace {

using namespace nv::link;
using namespace nv::link::test;
using namespace std::chrono_literals;
using nv::log::Level;
using nv::test::eventually;

PeerState self_state(std::uint8_t n) {
    PeerState s;
    s.node_id = NodeId{{0x4E, 0x56, 0, 0, 0, 0, 0, n}};
    s.session_id = SessionId{{0x53, 0, 0, 0, 0, 0, 0, n}};
    s.timeline = Timeline{60'000'000.0 / (500'000 - 20'000 * n), 0, {}};  // whole microseconds per beat
    s.measurement_endpoint = Endpoint4{0, 20809};
    return s;
}

std::vector<NodeId> listed(const LinkInstance& link) {
    std::lock_guard lock(link.peers()->mutex);
    std::vector<NodeId> out;
    for (const auto& p : link.peers()->entries) out.push_back(p.node_id);
    return out;
}

struct Discovery : ::testing::Test {
    nv::log::ScopedCapture capture;
    void SetUp() override {
        nv::log::set_tempo_sync_level(Level::Debug);
        ASSERT_EQ(nv::test::add_veth("nvd", "10.71.0.1/24"), "");
    }
    void TearDown() override { nv::log::set_tempo_sync_level(Level::Warn); }
    std::unique_ptr<LinkInstance> start(std::uint8_t n) {
        auto started = start_discovery(self_state(n));
        EXPECT_TRUE(started) << started.error().text;
        return started ? std::move(*started) : nullptr;
    }
    std::size_t count(Level level, std::string_view text) const {
        std::size_t n = 0;
        for (const auto& e : capture.events()) n += e.level == level && e.message == text;
        return n;
    }
};

TEST_F(Discovery, TwoInstancesFindEachOtherAndADisabledOneLeavesAtOnce) {
    auto a = start(1);
    auto b = start(2);
    ASSERT_TRUE(a && b);
    struct sigaction interrupt {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &interrupt), 0);
    EXPECT_EQ(interrupt.sa_handler, SIG_DFL) << "Ctrl-C stays with the program's orderly quit";
    auto a_changes = a->take_changes();
    auto b_changes = b->take_changes();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return listed(*a).size() == 1 && listed(*b).size() == 1; }, 2000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 300ms);
    EXPECT_EQ(listed(*a)[0], b->node_id());
    EXPECT_EQ(listed(*b)[0], a->node_id());
    {
        std::lock_guard lock(a->peers()->mutex);
        const PeerState& seen = a->peers()->entries[0];
        EXPECT_EQ(seen.session_id, self_state(2).session_id);
        EXPECT_EQ(seen.timeline.tempo, self_state(2).timeline.tempo);
        EXPECT_EQ(seen.measurement_endpoint, (Endpoint4{0x0A470001, 20809})) << "the interface's address";
    }
    auto first = a_changes.recv_timeout(1s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 4u) << "timeline, start/stop, membership, audio endpoint";
    EXPECT_EQ(unique_session_peer_count(self_state(2).session_id, a->peers(), a->node_id()), 1u);
    EXPECT_EQ(count(Level::Warn, "discovery socket receive failed"), 0u);

    // Own messages never reach the gateway, also while the controller holds our own state.
    EXPECT_TRUE(capture.contains(Level::Debug, "ignoring messages from self (peer " + to_text(a->node_id())));
    {
        std::lock_guard held(a->messenger()->self_peer_state->mutex);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(listed(*a), std::vector<NodeId>{b->node_id()});
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(listed(*a), std::vector<NodeId>{b->node_id()});
    EXPECT_EQ(listed(*b), std::vector<NodeId>{a->node_id()}) << "a still answers and announces";

    while (b_changes.try_recv()) {
    }
    a->disable_link();
    const auto disabled = std::chrono::steady_clock::now();
    bool left = false;
    while (!left) {
        auto c = b_changes.recv_timeout(1s);
        ASSERT_TRUE(c) << "no PeerLeft";
        left = c->size() == 1 && std::holds_alternative<change::PeerLeft>((*c)[0]);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - disabled, 100ms);
    EXPECT_TRUE(listed(*b).empty());
    EXPECT_TRUE(listed(*a).empty());

    // Off, a sends nothing and takes nothing in; b does not come back into its table.
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(listed(*a).empty());
    EXPECT_TRUE(listed(*b).empty());

    a->enable_link();
    ASSERT_TRUE(eventually([&] { return listed(*a).size() == 1 && listed(*b).size() == 1; }, 1000ms))
        << listed(*a).size() << " " << listed(*b).size();
}

TEST_F(Discovery, ASilentPeerIsDroppedAfterItsTtlAndAReleasedOneSaysGoodbye) {
    auto a = start(1);
    auto b = start(2);
    ASSERT_TRUE(eventually([&] { return listed(*a).size() == 1; }, 2000ms));
    // Silence b without a goodbye: its own ALIVEs stop, and it stops answering.
    b->messenger()->link_enabled->store(false);
    const auto silenced = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return listed(*a).empty(); }, 4000ms));
    const auto after = std::chrono::steady_clock::now() - silenced;
    EXPECT_GT(after, 1800ms);
    EXPECT_LT(after, 2700ms);

    b->messenger()->link_enabled->store(true);
    ASSERT_TRUE(eventually([&] { return listed(*a).size() == 1; }, 2000ms));
    b.reset();  // the release sends the BYEBYE
    ASSERT_TRUE(eventually([&] { return listed(*a).empty(); }, 300ms));
    EXPECT_TRUE(capture.contains(Level::Info, "Successfully sent PeerLeft event for peer"));
}

}  // namespace
