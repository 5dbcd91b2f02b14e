// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The room path and an alternate path against two test relay nodes, through the real resolver,
// verifier and QUIC stack: probes, timing replies, node lists, sending on every path.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/log.h"
#include "relay/paths.h"
#include "relay_env.h"

namespace nv::relay {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using test::kTwoNodes;
using test::node_list_datagram;

struct TwoNodes {
    test::RelayEnv env;
    std::unique_ptr<test::TestRelay> a, b;
    asio::io_context io;
    std::stop_source stop;
    RelayPaths paths;
    bool room_done = false, alt_done = false;

    std::string start(std::uint64_t b_max_datagram = 65535) {
        if (auto err = env.setup({"10.77.0.1 12345678.relay.test"}, {"10.77.0.1", "10.77.0.2"}); !err.empty())
            return err;
        auto ca = env.node("10.77.0.1");
        ca.greeting = {node_list_datagram(kTwoNodes)};
        // The relay's clock runs 800 ticks ahead of the echo.
        ca.timing_value = [](std::uint32_t echo) { return std::optional<std::uint32_t>((echo + 800) & kTickMask); };
        a = std::make_unique<test::TestRelay>(ca);
        auto cb = env.node("10.77.0.2");
        cb.max_datagram_frame_size = b_max_datagram;
        b = std::make_unique<test::TestRelay>(cb);
        paths.relay_domain = test::kRelayDomain;
        paths.room_host = test::kRoomHost;
        asio::co_spawn(io, ambrel_room_path(paths, stop.get_token(), real_path_deps()),
                       [this](std::exception_ptr) { room_done = true; });
        asio::co_spawn(io, ambrel_alternate_paths(paths, stop.get_token(), real_path_deps()),
                       [this](std::exception_ptr) { alt_done = true; });
        return {};
    }

    bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10000ms) {
        const auto end = Clock::now() + limit;
        while (!pred() && Clock::now() < end) io.run_one_for(10ms);
        return pred();
    }

    bool finish() {
        stop.request_stop();
        return run_until([this] { return room_done && alt_done; }, 3000ms);
    }
};

TEST(RelayPathsNet, RoomAndAlternatePathsProbeAndCarryEveryDatagram) {
    TwoNodes t;
    log::ScopedCapture capture;
    ASSERT_EQ(t.start(), "");
    ASSERT_TRUE(t.run_until([&] { return t.paths.table->size() == 2; })) << "both paths registered";

    // Probes every 50 ms, 9 bytes each; timing replies feed the relay clock.
    t.run_until([] { return false; }, 500ms);
    std::vector<Clock::time_point> probes;
    for (const auto& d : t.a->datagrams())
        if (d.bytes.size() == 9 && d.bytes[0] == 0) probes.push_back(d.at);
    ASSERT_GE(probes.size(), 6u);
    const auto span = probes.back() - probes.front();
    EXPECT_NEAR(std::chrono::duration<double>(span).count() / static_cast<double>(probes.size() - 1), 0.05, 0.02);
    {
        std::lock_guard lock(t.paths.table->mutex);
        const auto& room = t.paths.table->entries.front();
        std::lock_guard stats_lock(room.stats->mutex);
        EXPECT_TRUE(room.stats->stats.has_delay);
    }
    const std::uint64_t now = path_clock_us();
    const auto stamp = relay_clock_now(*t.paths.table, now);
    // The room path's offset is about half of the relay's 800-tick lead; the alternate echoes.
    const auto local = static_cast<std::uint32_t>((now / 8) & ((1u << 23) - 1));
    EXPECT_NE(stamp, local);

    // One datagram, the same bytes on both paths.
    std::vector<std::uint8_t> payload{0x01, 0xAA, 0xBB, 0xCC};
    ambrel_send_datagram(*t.paths.table, payload);
    auto has_payload = [&](test::TestRelay& r) {
        for (const auto& d : r.datagrams())
            if (d.bytes == payload) return true;
        return false;
    };
    EXPECT_TRUE(t.run_until([&] { return has_payload(*t.a) && has_payload(*t.b); }, 3000ms));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Ambrel path#"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "(alternate) connected to 10.77.0.2:443"));

    // The room path lands on node-b: the alternate moves.
    t.a->send_to_all(
        node_list_datagram({{"node-b", "10.77.0.2", "zone-2", true}, {"node-a", "10.77.0.1", "zone-1", false}}));
    EXPECT_TRUE(t.run_until([&] {
        for (const auto& e : capture.events())
            if (e.message.find("(alternate) is on the room path's node now; moving") != std::string::npos) return true;
        return false;
    }));

    EXPECT_TRUE(t.finish());
    EXPECT_EQ(t.paths.table->size(), 0u);
}

TEST(RelayPathsNet, OversizeRefusedPerPathAndBacklogRaisesTheHold) {
    TwoNodes t;
    log::ScopedCapture capture;
    ASSERT_EQ(t.start(600), "");
    ASSERT_TRUE(t.run_until([&] { return t.paths.table->size() == 2; }));

    // 1,000 bytes: node-b takes at most about 600 and refuses; node-a gets it.
    std::vector<std::uint8_t> big(1000, 0x42);
    big[0] = 0x01;
    UploadHold hold;
    const auto now = Clock::now();
    ambrel_send_datagram(*t.paths.table, big, hold, now);
    EXPECT_FALSE(hold.until().has_value()) << "an empty queue is no backlog";
    // Without the runtime turning, the first datagram is still queued: the next send raises the hold.
    ambrel_send_datagram(*t.paths.table, big, hold, now);
    ASSERT_TRUE(hold.until().has_value());
    EXPECT_EQ(*hold.until(), now + 1s);
    EXPECT_TRUE(hold.holding(now + 999ms));
    EXPECT_FALSE(hold.holding(now + 1s));
    EXPECT_TRUE(t.run_until(
        [&] {
            std::size_t n = 0;
            for (const auto& d : t.a->datagrams())
                if (d.bytes == big) ++n;
            return n == 2;
        },
        3000ms));
    // node-b refused both (its limit is below 1,000 bytes) and still carries the probes.
    for (const auto& d : t.b->datagrams()) EXPECT_NE(d.bytes, big);
    EXPECT_TRUE(t.run_until([&] { return !t.b->datagrams().empty(); }, 2000ms));
    EXPECT_TRUE(t.finish());
}

TEST(RelayPathsNet, ConnectionLoopIgnoresShortAndForeignDatagrams) {
    test::RelayEnv env;
    ASSERT_EQ(env.setup({}, {"10.77.0.1"}), "");
    auto cfg = env.node("10.77.0.1");
    cfg.timing_value = [](std::uint32_t) { return std::nullopt; };  // only the scripted datagrams below
    test::TestRelay relay(cfg);
    asio::io_context io;
    auto conn = test::run_until_done(
        io, ambrel_connect(asio::ip::udp::endpoint(asio::ip::make_address("10.77.0.1"), 443), test::kRoomHost));
    ASSERT_TRUE(conn && conn->has_value());
    RelayPaths paths;
    std::stop_source stop;
    log::ScopedCapture capture;
    std::optional<PathEnd> end;
    asio::co_spawn(io,
                   ambrel_connection_loop(LoopRole{"alternate", false, "node-x", 0}, **conn, paths, stop.get_token()),
                   [&](std::exception_ptr, PathEnd e) { end = e; });
    auto turn = [&](std::chrono::milliseconds d) {
        const auto until = Clock::now() + d;
        while (Clock::now() < until) io.run_one_for(5ms);
    };
    turn(100ms);
    ASSERT_EQ(paths.table->size(), 1u);
    auto stats = paths.table->entries.front().stats;
    relay.send_to_all({0x00, 1, 2, 3, 4, 5, 6, 7});  // 8 bytes: not a timing reply
    relay.send_to_all({0x01});
    relay.send_to_all(node_list_datagram(kTwoNodes));  // server messages count on the room path only
    turn(200ms);
    {
        std::lock_guard lock(stats->mutex);
        EXPECT_FALSE(stats->stats.has_samples);
    }
    EXPECT_EQ(paths.nodes->version(), 0u);
    // Longer than nine bytes: read like a nine-byte reply.
    relay.send_to_all({0x00, 1, 0, 0, 0, 30, 0, 0, 0, 0xFF, 0xFF});
    turn(200ms);
    {
        std::lock_guard lock(stats->mutex);
        EXPECT_TRUE(stats->stats.has_samples);
    }
    stop.request_stop();
    turn(100ms);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, PathEnd::Kind::Stopped);
    EXPECT_EQ(paths.table->size(), 0u);
    EXPECT_TRUE((**conn)->is_closed());
}

}  // namespace
}  // namespace nv::relay
