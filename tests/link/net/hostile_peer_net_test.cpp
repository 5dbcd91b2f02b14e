// An independent peer in its own namespace (tests/link/discovery_peer.py) sends what a broken
// or hostile peer might; each datagram must have exactly its documented effect.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "link/discovery/link_instance.h"
#include "link_harness.h"
#include "testsupport/eventually.h"

namespace {

using namespace nv::link;
using namespace nv::link::test;
using namespace std::chrono_literals;
using nv::log::Level;
using nv::test::eventually;

NodeId peer_node(std::uint8_t n) { return NodeId{{0x50, 0x59, 0, 0, 0, 0, 0, n}}; }

struct HostilePeer : ::testing::Test {
    nv::log::ScopedCapture capture;
    std::optional<PeerNamespace> other;
    std::unique_ptr<LinkInstance> link;
    std::jthread controller;  // takes the change lists, as the Link controller would

    void SetUp() override {
        nv::log::set_tempo_sync_level(Level::Debug);
        ASSERT_EQ(nv::test::add_veth("nvh", "10.73.0.1/24"), "");
        other.emplace("nvh", "10.73.0.2/24");
        PeerState self;
        self.node_id = NodeId{{0x4E, 0x56, 0, 0, 0, 0, 0, 1}};
        self.timeline.tempo = 120.0;  // a tempo every peer can read
        auto started = start_discovery(self);
        ASSERT_TRUE(started) << started.error().text;
        link = std::move(*started);
        controller = std::jthread([changes = link->take_changes()](std::stop_token stop) mutable {
            while (!stop.stop_requested()) (void)changes.recv_timeout(50ms);
        });
    }
    void TearDown() override {
        controller = {};
        link.reset();
        nv::log::set_tempo_sync_level(Level::Warn);
    }

    // Case name -> the replies the peer received.
    std::map<std::string, nlohmann::json> run_peer(const std::string& cases) {
        const std::string script = std::string(std::getenv("NV_SOURCE_DIR")) + "/tests/link/discovery_peer.py";
        const std::string out = output_of(other->exec("/usr/bin/python3 " + script + " 10.73.0.2 " +
                                                      to_text(link->node_id()).substr(2) + " " + cases));
        std::map<std::string, nlohmann::json> replies;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            auto j = nlohmann::json::parse(line);
            replies[j["case"]] = j["replies"];
        }
        return replies;
    }
    std::optional<PeerState> entry(const NodeId& node) {
        std::lock_guard lock(link->peers()->mutex);
        for (const auto& p : link->peers()->entries)
            if (p.node_id == node) return p;
        return std::nullopt;
    }
    std::size_t table_size() {
        std::lock_guard lock(link->peers()->mutex);
        return link->peers()->entries.size();
    }
    bool logged(Level level, std::string_view part) { return capture.contains(level, part); }
    // The peer has its replies before Link's thread has handled (and logged) the silent datagrams.
    bool logged_soon(Level level, std::string_view part) {
        return eventually([&] { return logged(level, part); });
    }
};

TEST_F(HostilePeer, EveryKindOfDatagramHasItsOwnEffect) {
    auto replies = run_peer(
        "short version type0 self0 self1 empty duplicated truncated response alive zero-tempo byebye-unknown");
    ASSERT_EQ(replies.size(), 12u);
    // An ALIVE that passes the header checks is answered once, to its sender's port, whatever its payload.
    for (const std::string answered : {"self1", "empty", "duplicated", "truncated", "alive", "zero-tempo"}) {
        SCOPED_TRACE(answered);
        ASSERT_EQ(replies[answered].size(), 1u);
        const auto& r = replies[answered][0];
        EXPECT_EQ(r["type"], 2);
        EXPECT_EQ(r["ttl"], 2);
        EXPECT_EQ(r["group"], 0);
        EXPECT_EQ(r["node"], to_text(link->node_id()).substr(2));
        EXPECT_EQ(r["from"], "10.73.0.1");
    }
    for (const std::string silent : {"short", "version", "type0", "self0", "response", "byebye-unknown"})
        EXPECT_TRUE(replies[silent].empty()) << silent;

    ASSERT_TRUE(eventually([&] { return entry(peer_node(8)).has_value(); }));
    EXPECT_EQ(table_size(), 4u) << "empty, duplicated, response, alive";
    const auto empty = entry(peer_node(4));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, PeerState{peer_node(4)}) << "defaults for every missing entry";
    const auto duplicated = entry(peer_node(5));
    ASSERT_TRUE(duplicated);
    EXPECT_EQ(duplicated->timeline.tempo, 96.0) << "the last timeline";
    EXPECT_EQ(duplicated->measurement_endpoint, (Endpoint4{0x0A090901, 1001})) << "the first endpoint";
    EXPECT_TRUE(entry(peer_node(7))) << "a RESPONSE is taken in like an ALIVE";
    EXPECT_FALSE(entry(link->node_id())) << "our own node with another group is handled, never listed";

    EXPECT_TRUE(logged_soon(Level::Debug, ": invalid message size"));
    EXPECT_TRUE(logged_soon(Level::Debug, ": invalid protocol header"));
    EXPECT_TRUE(logged_soon(Level::Warn, "unknown message type 0 from peer 0x5059000000000003"));
    EXPECT_TRUE(logged_soon(Level::Debug, "ignoring messages from self (peer " + to_text(link->node_id()) + ")"));
    EXPECT_TRUE(logged_soon(Level::Debug, "dropping peer state with a malformed payload: "));
    EXPECT_TRUE(logged_soon(Level::Debug, "dropping peer state with a malformed payload: tempo out of range"));
    EXPECT_FALSE(entry(peer_node(11))) << "a zero tempo is never listed";
    EXPECT_TRUE(
        logged_soon(Level::Info, "Peer 0x5059000000000009: not found in timeout list (may have already been removed)"));

    run_peer("byebye-alive");
    EXPECT_TRUE(eventually([&] { return !entry(peer_node(8)); }, 500ms));

    // What arrives while Link is off is never handled once it is on again.
    link->disable_link();
    auto off = run_peer("alive");
    EXPECT_TRUE(off["alive"].empty());
    link->enable_link();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(entry(peer_node(8)));
}

TEST_F(HostilePeer, OversizedDatagramsAreDroppedQuietlyAndEveryAliveIsStillAnswered) {
    nv::log::set_tempo_sync_level(Level::Warn);
    auto replies = run_peer("oversized");
    const auto& r = replies["oversized"][0];
    EXPECT_EQ(r["alives"], 30);
    EXPECT_EQ(r["responses"], 30) << "each ALIVE answered despite 100 oversized datagrams a second";
    EXPECT_GE(link->messenger()->truncated_datagrams->load(), 250u) << "counted";
    EXPECT_FALSE(logged(Level::Warn, "discovery socket receive failed")) << "and not a line for them";
}

long rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

TEST_F(HostilePeer, TenThousandNodeIdsKeepTheTablesAtTheirCapAndMemoryFlat) {
    nv::log::set_tempo_sync_level(Level::Warn);
    run_peer("flood");
    ASSERT_TRUE(eventually([&] { return table_size() == kMaxPeers; }, 2000ms)) << table_size();
    const long before = rss_kib();
    run_peer("flood");
    {
        std::lock_guard lock(link->messenger()->peer_timeouts->mutex);
        EXPECT_LE(link->messenger()->peer_timeouts->entries.size(), kMaxPeers);
    }
    EXPECT_LE(table_size(), kMaxPeers);
#ifndef __SANITIZE_ADDRESS__  // its quarantine holds freed memory; LeakSanitizer checks leaks there
    EXPECT_LT(rss_kib() - before, 4096) << "KiB";
#else
    (void)before;
#endif
    EXPECT_TRUE(logged(Level::Warn, "peers are already known"));
}

}  // namespace
