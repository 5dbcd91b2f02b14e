#include "link/discovery/peers.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "link/discovery/observer.h"
#include "link_io.h"
#include "testsupport/eventually.h"

namespace {

using namespace nv::link;
using namespace nv::link::test;
using namespace std::chrono_literals;
using nv::log::Level;
namespace asio = boost::asio;

SessionId session(std::uint8_t n) { return SessionId{{0xAA, 0, 0, 0, 0, 0, 0, n}}; }

PeerState peer(std::uint8_t n, std::uint8_t s, double tempo, std::int64_t beats = 0,
               std::optional<Endpoint4> audio = std::nullopt) {
    PeerState p;
    p.node_id = node(n);
    p.session_id = session(s);
    p.timeline = Timeline{tempo, 0, {1, 0}};
    p.start_stop_state = StartStopState{false, beats, {2, 0}};
    p.audio_endpoint = audio;
    return p;
}

// "T S M A(-)" for a change list.
std::string describe(const PeerStateChanges& changes) {
    std::string out;
    for (const auto& c : changes) {
        if (!out.empty()) out += ' ';
        if (std::holds_alternative<change::SessionTimeline>(c)) out += 'T';
        if (std::holds_alternative<change::SessionStartStop>(c)) out += 'S';
        if (std::holds_alternative<change::SessionMembership>(c)) out += 'M';
        if (std::holds_alternative<change::PeerLeft>(c)) out += 'L';
        if (auto* a = std::get_if<change::AudioEndpoint>(&c))
            out += a->endpoint ? "A(" + std::to_string(a->endpoint->port) + ")" : "A(-)";
    }
    return out;
}

struct Table : ::testing::Test {
    nv::log::ScopedCapture capture;
    std::shared_ptr<PeerList> list = std::make_shared<PeerList>();
    nv::core::Receiver<PeerStateChanges> changes_rx;
    Peers table;
    asio::io_context io;

    Table() {
        auto [tx, rx] = nv::core::make_channel<PeerStateChanges>(kChangeCapacity);
        changes_rx = std::move(rx);
        table = Peers{list, node(0xEE), std::move(tx), LinkTime{}};
        nv::log::set_tempo_sync_level(Level::Debug);
    }
    ~Table() override { nv::log::set_tempo_sync_level(Level::Warn); }

    void run(asio::awaitable<void> work) {
        asio::co_spawn(io, std::move(work), asio::detached);
        io.restart();
        io.run();
    }
    // What reached the controller since the last look.
    std::string sent() {
        std::string out;
        while (auto c = changes_rx.try_recv()) out += (out.empty() ? "" : " | ") + describe(*c);
        return out;
    }
};

TEST_F(Table, EachStateReportsOnlyWhatIsNewToTheTable) {
    const Endpoint4 audio{0x0A000001, 5000};
    struct Step {
        const char* what;
        PeerState state;
        const char* changes;
    };
    const Step steps[] = {
        {"first state ever", peer(1, 1, 120), "T S M A(-)"},
        {"the same again", peer(1, 1, 120), ""},
        {"only its timeline moves", peer(1, 1, 121), "T"},
        {"a second node of the session on a known timeline", peer(2, 1, 121), "M A(-)"},
        {"the first goes back to a timeline the session no longer has", peer(1, 1, 120), "T"},
        {"... and to one its session has", peer(1, 1, 121), ""},
        {"another session, same start/stop state", peer(3, 2, 90), "T M A(-)"},
        {"a move to a session whose timeline is known", peer(1, 2, 90), "M"},
        {"a move with a start/stop state new anywhere", peer(2, 2, 90, 5), "S M"},
        {"an audio endpoint appears", peer(3, 2, 90, 0, audio), "A(5000)"},
        {"its port changes", peer(3, 2, 90, 0, Endpoint4{audio.address, 5001}), "A(5001)"},
        {"it goes", peer(3, 2, 90), "A(-)"},
        {"absent stays absent", peer(3, 2, 90), ""},
        {"our own node", peer(0xEE, 7, 33), ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        run(saw_peer(table, s.state));
        EXPECT_EQ(sent(), s.changes);
    }
    EXPECT_EQ(list->entries.size(), 3u) << "own node never enters the table";
    EXPECT_TRUE(capture.contains(Level::Debug, "ignoring peer state from self (node 0x00000000000000ee)"));
    EXPECT_EQ(list->entries[0].session_id, session(2)) << "an update keeps the entry's place";
}

TEST_F(Table, PeerLeftReportsOnlyAnActualRemoval) {
    run(saw_peer(table, peer(1, 1, 120)));
    run(saw_peer(table, peer(2, 1, 120)));
    sent();
    run(peer_left(table, node(9)));
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(capture.contains(Level::Info, "Peer count changed from 2 to 2 after removing peer 0x0000000000000009"));
    EXPECT_TRUE(capture.contains(Level::Info,
                                 "No session membership change for peer 0x0000000000000009 (peer not found in list)"));
    run(peer_left(table, node(1)));
    EXPECT_EQ(sent(), "L");
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries[0].node_id, node(2));
}

TEST_F(Table, WithTheControllerGoneTheTableIsStillUpdated) {
    changes_rx = {};
    run(saw_peer(table, peer(1, 1, 120)));
    EXPECT_EQ(list->entries.size(), 1u);
    EXPECT_TRUE(capture.contains(Level::Debug, "Failed to send peer state changes: channel closed"));
    run(peer_left(table, node(1)));
    EXPECT_TRUE(capture.contains(Level::Debug, "Failed to send peer left event: channel closed"));
}

TEST_F(Table, CountsOtherNodesOfOneSession) {
    EXPECT_EQ(unique_session_peer_count(session(1), list, node(0xEE)), 0u);
    EXPECT_TRUE(capture.contains(Level::Debug, "unique_session_peer_count: after dedup, final peers count: 0"));
    // An own entry can only get here from outside the table; it is not counted all the same.
    list->entries = {peer(0xEE, 1, 120), peer(1, 1, 120), peer(2, 2, 120), peer(3, 1, 99)};
    EXPECT_EQ(unique_session_peer_count(session(1), list, node(0xEE)), 2u);
    EXPECT_EQ(unique_session_peer_count(session(2), list, node(0xEE)), 1u);
    EXPECT_EQ(unique_session_peer_count(session(3), list, node(0xEE)), 0u);
    reset_peers(*list);
    EXPECT_TRUE(list->entries.empty());
}

TEST_F(Table, CountsAndResetsFromAnotherThreadAreNeverWrongWhileTheObserverWorks) {
    nv::log::set_tempo_sync_level(Level::Warn);  // tens of thousands of lines otherwise
    for (std::uint8_t n = 1; n <= 3; ++n) run(saw_peer(table, peer(n, 1, 120)));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread controller([&] {
        while (!stop) wrong += unique_session_peer_count(session(1), list, node(0xEE)) != 3;
    });
    for (int i = 0; i < 2000; ++i) {
        run(saw_peer(table, peer(static_cast<std::uint8_t>(1 + i % 3), 1, 120)));
        run(saw_peer(table, peer(0xEE, 1, 120)));
    }
    stop = true;
    controller.join();
    EXPECT_EQ(wrong, 0);
    std::thread resetter([&] { reset_peers(*list); });
    resetter.join();
    EXPECT_EQ(unique_session_peer_count(session(1), list, node(0xEE)), 0u);
}

TEST_F(Table, AtMost1024NodesAreKeptAndTheNextWarningCountsThoseIgnored) {
    nv::log::set_tempo_sync_level(Level::Warn);
    nv::core::ManualClock clock;
    table.time.clock = &clock;
    auto seen = [](int i) {
        PeerState p = peer(0, 1, 120);
        p.node_id.bytes = {1, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        return p;
    };
    for (int i = 0; i < 1100; ++i) EXPECT_EQ(apply_saw_peer(table, seen(i)).empty(), i >= 1024);
    EXPECT_EQ(list->entries.size(), kMaxPeers);
    std::vector<std::string> warnings;
    auto collect = [&] {
        warnings.clear();
        for (const auto& e : capture.events())
            if (e.level == Level::Warn) warnings.push_back(e.message);
    };
    collect();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_FALSE(warnings[0].ends_with("suppressed)")) << warnings[0];
    // The first ignored peer warned; the 75 after it within 10 s are counted in the next WARN.
    clock.advance(10s);
    EXPECT_TRUE(apply_saw_peer(table, seen(1100)).empty());
    collect();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[1].ends_with("peers are already known (75 similar lines suppressed)")) << warnings[1];
}

// The observer between the gateway's events and the table, under its gate.
TEST_F(Table, ObserverAppliesEventsOnlyWhileEnabledAndATimeOutIsALeave) {
    auto context = create_io_context();
    ASSERT_TRUE(context);
    EnableGate gate_storage;  // outlives the observer: its publisher ends it
    auto gate = std::shared_ptr<EnableGate>(&gate_storage, [](EnableGate*) {});
    auto [events_tx, events_rx] = nv::async::make_async_channel<GatewayEvent>(kGatewayEventCapacity);
    auto ack = gate->register_ack_cell();
    std::atomic<bool> ended{false};
    on_link_io(*context, [&] {
        asio::co_spawn(
            context->runtime().executor,
            [](std::shared_ptr<EnableGate> gate, EnableReceiver rx, std::shared_ptr<std::atomic<std::uint64_t>> ack,
               nv::async::AsyncReceiver<GatewayEvent> events, Peers table,
               std::atomic<bool>& ended) -> asio::awaitable<void> {
                co_await run_peer_observer(gate, std::move(rx), ack, std::move(events), std::move(table));
                ended = true;
            }(gate, gate->subscribe(), ack, std::move(events_rx), std::move(table), ended),
            asio::detached);
    });
    ASSERT_TRUE(events_tx.try_send(SawPeer{peer(1, 1, 120)}));  // while disabled: dropped
    await_on(*context, enable_gate(*gate));
    ASSERT_TRUE(events_tx.try_send(SawPeer{peer(2, 1, 120)}));
    auto first = changes_rx.recv_timeout(1s);
    ASSERT_TRUE(first);
    EXPECT_EQ(describe(*first), "T S M A(-)");
    {
        std::lock_guard lock(list->mutex);
        ASSERT_EQ(list->entries.size(), 1u);
        EXPECT_EQ(list->entries[0].node_id, node(2));
    }
    ASSERT_TRUE(events_tx.try_send(PeerTimedOut{node(2)}));
    auto left = changes_rx.recv_timeout(1s);
    ASSERT_TRUE(left);
    EXPECT_EQ(describe(*left), "L");
    events_tx.reset();
    EXPECT_TRUE(nv::test::eventually([&] { return ended.load(); }));
}

}  // namespace
