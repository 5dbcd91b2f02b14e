#include "link/discovery/gateway.h"

#include <gtest/gtest.h>

#include "async/task.h"
#include "core/log.h"
#include "link/discovery/discovery_state.h"
#include "link_io.h"
#include "testsupport/eventually.h"

namespace {

using namespace nv::link;
using namespace nv::link::test;
using namespace std::chrono_literals;
using nv::log::Level;
using nv::test::eventually;

// The gateway worker on "Link IO" with a manual clock; the test plays the receive loops (it
// sends GatewayMessages) and the observer (it reads GatewayEvents).
struct Gateway : ::testing::Test {
    nv::log::ScopedCapture capture;
    std::optional<IoContext> context;
    ManualLinkTime manual;
    std::shared_ptr<Messenger> m = std::make_shared<Messenger>();
    std::optional<nv::async::AsyncReceiver<GatewayEvent>> events;
    std::shared_ptr<Notify> prune_signal = std::make_shared<Notify>();

    void SetUp() override {
        nv::log::set_tempo_sync_level(Level::Debug);
        context.emplace(*create_io_context());
        manual.advance(10s);  // an epoch after zero
        auto [messages, gateway_events] = attach_discovery_state(*m, PeerState{node(0xEE)}, manual.time());
        events.emplace(std::move(gateway_events));
        auto rx = m->gateway_gate->subscribe();
        auto ack = m->gateway_gate->register_ack_cell();
        on_link_io(*context, [&] {
            nv::async::spawn_detached(
                context->runtime().executor,
                run_peer_gateway(m, prune_signal, std::move(rx), std::move(ack), std::move(messages)));
        });
        enable();
    }
    void TearDown() override {
        on_link_io(*context, [&] {
            m->gateway_messages.reset();
            m.reset();
        });
        context.reset();
        nv::log::set_tempo_sync_level(Level::Warn);
    }
    void enable() { await_on(*context, enable_gate(*m->gateway_gate)); }
    void clear() { await_on(*context, gateway_clear_state(m)); }

    void state(std::uint8_t n, std::uint8_t ttl) {
        ASSERT_TRUE(m->gateway_messages.try_send(GatewayPeerState{PeerState{node(n)}, ttl}));
    }
    void byebye(std::uint8_t n) { ASSERT_TRUE(m->gateway_messages.try_send(GatewayByeBye{node(n)})); }
    void advance(std::chrono::nanoseconds d) { manual.advance(d); }

    // The next event within a short real time, as "saw 3", "left 3", "timed out 3".
    std::string next_event(std::chrono::milliseconds limit = 1000ms) {
        auto e = events->receiver().recv_timeout(limit);
        if (!e) return "none";
        if (auto* s = std::get_if<SawPeer>(&*e)) return "saw " + std::to_string(s->state.node_id.bytes[7]);
        if (auto* l = std::get_if<PeerLeftEvent>(&*e)) return "left " + std::to_string(l->node.bytes[7]);
        return "timed out " + std::to_string(std::get<PeerTimedOut>(*e).node.bytes[7]);
    }
    std::vector<std::pair<std::chrono::nanoseconds, std::uint8_t>> timeouts() {
        std::lock_guard lock(m->peer_timeouts->mutex);
        std::vector<std::pair<std::chrono::nanoseconds, std::uint8_t>> out;
        for (const auto& [at, n] : m->peer_timeouts->entries) out.emplace_back(at - m->gateway_epoch, n.bytes[7]);
        return out;
    }
    bool logged(Level level, std::string_view text) const { return capture.contains(level, text); }
};

TEST_F(Gateway, TtlIsCappedAtThreeSecondsAndAZeroTtlExpiresAtTheNextPrune) {
    struct Case {
        std::uint8_t ttl;
        std::chrono::seconds expiry;
    };
    for (const Case c : {Case{10, 3s}, Case{3, 3s}, Case{2, 2s}, Case{0, 0s}}) {
        SCOPED_TRACE(int(c.ttl));
        const auto before = manual.clock.now() - m->gateway_epoch;
        state(1, c.ttl);
        EXPECT_EQ(next_event(), "saw 1");
        ASSERT_EQ(timeouts().size(), 1u);
        EXPECT_EQ(timeouts()[0].first - before, c.expiry);
        EXPECT_TRUE(logged(Level::Debug, "updating peer timeout status for peer 0x0000000000000001 with TTL " +
                                             std::to_string(c.ttl) + " seconds (capped at 3)"));
        advance(c.expiry + 99ms);
        EXPECT_EQ(next_event(50ms), "none") << "the prune waits 100 ms past the expiry";
        advance(2ms);
        EXPECT_EQ(next_event(), "timed out 1");
        EXPECT_TRUE(timeouts().empty());
    }
}

TEST_F(Gateway, AnnouncingPeerNeverTimesOutAndTheLastSilentPeersStillLeave) {
    // A (1) announces every 500 ms until 5.0 s; B (2) speaks once at 0 s, C (3) once at 3.0 s.
    state(1, 2);
    state(2, 2);
    EXPECT_EQ(next_event(), "saw 1");
    EXPECT_EQ(next_event(), "saw 2");
    for (int i = 1; i <= 10; ++i) {
        advance(500ms);
        if (i == 5) {
            EXPECT_EQ(next_event(), "timed out 2");  // expired at 2.0 s, pruned at 2.1 s
        }
        state(1, 2);
        EXPECT_EQ(next_event(), "saw 1");
        if (i == 6) {
            state(3, 2);
            EXPECT_EQ(next_event(), "saw 3");
        }
    }
    EXPECT_EQ(next_event(50ms), "none");
    // From here on nobody speaks: each prune must lead to the next.
    advance(200ms);
    EXPECT_EQ(next_event(), "timed out 3");
    // The prune that dropped 3 schedules the next one for 1, in the words of every other schedule.
    EXPECT_TRUE(eventually(
        [&] { return logged(Level::Debug, "gateway initialization epoch because of peer 0x0000000000000001"); }));
    EXPECT_FALSE(logged(Level::Debug, "because of remaining peer"));
    advance(1800ms);
    EXPECT_EQ(next_event(50ms), "none");
    advance(200ms);
    EXPECT_EQ(next_event(), "timed out 1");
    EXPECT_TRUE(timeouts().empty());
    EXPECT_TRUE(eventually([&] { return m->live_prunes->load() == 0; }));
}

TEST_F(Gateway, EqualExpiriesPutTheLaterInsertFirst) {
    state(1, 2);
    state(2, 2);
    next_event();
    next_event();
    const auto t = timeouts();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].second, 2);
    EXPECT_EQ(t[1].second, 1);
}

TEST_F(Gateway, ByeByeOfAKnownPeerLeavesAndOfAnUnknownOneDoesNothingButTheOthersStillExpire) {
    state(1, 2);
    state(2, 3);
    next_event();
    next_event();
    byebye(1);
    EXPECT_EQ(next_event(), "left 1");
    EXPECT_TRUE(eventually([&] { return timeouts().size() == 1; }));
    // The line may follow the removal by a moment: the gateway logs after it lets go of the list.
    EXPECT_TRUE(eventually([&] { return logged(Level::Info, "Removed peer 0x0000000000000001 from timeout list"); }));
    byebye(9);
    EXPECT_EQ(next_event(50ms), "none");
    EXPECT_TRUE(eventually([&] {
        return logged(Level::Info,
                      "Peer 0x0000000000000009: not found in timeout list (may have already been removed)");
    }));
    // The BYEBYE signalled the waiting prune away; the peer still left must still go.
    advance(3100ms);
    EXPECT_EQ(next_event(), "timed out 2");
}

TEST_F(Gateway, ClearStateEmptiesTheListDropsWaitingPrunesAndDiscardsWhatComesWhileOff) {
    state(1, 2);
    next_event();
    clear();
    EXPECT_TRUE(timeouts().empty());
    state(2, 2);  // while the gate is off: dropped
    advance(3s);
    EXPECT_EQ(next_event(100ms), "none");
    EXPECT_TRUE(eventually([&] { return m->live_prunes->load() == 0; }));
    EXPECT_TRUE(timeouts().empty());
    enable();
    state(3, 2);
    EXPECT_EQ(next_event(), "saw 3");
}

TEST_F(Gateway, AClosedEventChannelLosesTheReportsButEmptiesTheList) {
    for (std::uint8_t n = 1; n <= 3; ++n) state(n, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(next_event(), "saw " + std::to_string(i + 1));
    events.reset();
    advance(200ms);
    EXPECT_TRUE(
        eventually([&] { return logged(Level::Debug, "Failed to send PeerTimedOut event: SendError { .. }"); }));
    EXPECT_TRUE(timeouts().empty());
    std::size_t pruned = 0;
    for (const auto& e : capture.events()) pruned += e.message.starts_with("pruning peer 0x");
    EXPECT_EQ(pruned, 1u);
}

TEST_F(Gateway, AtMost1024PeersAreTimedAndTheRestIgnoredWithOneWarning) {
    std::thread drain([&] {
        while (next_event(500ms) != "none") {
        }
    });
    for (int i = 0; i < 1100; ++i) {
        GatewayPeerState s{PeerState{}, 2};
        s.state.node_id.bytes = {1, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        while (!m->gateway_messages.try_send(s)) std::this_thread::sleep_for(1ms);
    }
    drain.join();
    EXPECT_EQ(timeouts().size(), kMaxPeers);
    std::size_t warnings = 0;
    for (const auto& e : capture.events()) warnings += e.level == Level::Warn;
    EXPECT_EQ(warnings, 1u);
}

}  // namespace
