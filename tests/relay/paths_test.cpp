// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The room path's back-off and the alternate path's choices, on injected waits and clocks.
#include "relay/paths.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <deque>

#include "core/log.h"
#include "relay/quic_engine.h"

namespace nv::relay {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connection object that never touches the network; only the loop fake receives it.
ConnectionRef dummy_connection(asio::io_context& io) {
    return std::make_shared<QuicConnection>(
        std::make_shared<QuicConnection::Impl>(io.get_executor(), [](std::span<const std::uint8_t>) {}));
}

struct Fakes {
    asio::io_context io;
    std::stop_source stop;
    Clock::time_point now{1000s};
    std::vector<Clock::duration> sleeps;
    std::size_t max_sleeps = 100;
    std::deque<Resolved> resolutions;  // front first; the last one repeats
    std::deque<bool> connect_results;  // true: a connection; the last one repeats
    std::deque<PathEnd> loop_results;  // the last one repeats
    std::vector<udp::endpoint> connected_to;
    std::vector<LoopRole> roles;

    PathDeps deps() {
        PathDeps d;
        d.resolve = [this](std::string) -> asio::awaitable<Resolved> {
            auto r = resolutions.front();
            if (resolutions.size() > 1) resolutions.pop_front();
            co_return r;
        };
        d.connect = [this](udp::endpoint remote, std::string) -> asio::awaitable<std::optional<ConnectionRef>> {
            connected_to.push_back(remote);
            const bool ok = connect_results.front();
            if (connect_results.size() > 1) connect_results.pop_front();
            if (!ok) co_return std::nullopt;
            co_return dummy_connection(io);
        };
        d.run_loop = [this](ConnectionRef, LoopRole role) -> asio::awaitable<PathEnd> {
            roles.push_back(role);
            auto end = loop_results.front();
            if (loop_results.size() > 1) loop_results.pop_front();
            now += end.lifetime;
            co_return end;
        };
        d.sleep = [this](Clock::duration dur, std::stop_token) -> asio::awaitable<bool> {
            sleeps.push_back(dur);
            now += dur;
            if (sleeps.size() >= max_sleeps) {
                stop.request_stop();
                co_return false;
            }
            co_return true;
        };
        d.now = [this] { return now; };
        return d;
    }

    template <typename Body>
    bool run(Body body) {
        bool done = false;
        asio::co_spawn(io, std::move(body), [&](std::exception_ptr) { done = true; });
        const auto end = Clock::now() + 5s;
        while (!done && Clock::now() < end) io.run_one_for(10ms);
        return done;
    }
};

RelayPaths room_paths() {
    RelayPaths p;
    p.relay_domain = "relay.test";
    p.room_host = "12345678.relay.test";
    return p;
}

std::vector<std::string> lines(const log::ScopedCapture& capture, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& e : capture.events())
        if (e.message.rfind(prefix, 0) == 0) out.push_back(e.message);
    return out;
}

TEST(RoomPath, BacksOffUpToThirtySecondsAndStopEndsTheWait) {
    Fakes f;
    f.resolutions = {std::unexpected(std::string("Host not found"))};
    f.max_sleeps = 7;
    auto paths = room_paths();
    log::ScopedCapture capture;
    ASSERT_TRUE(f.run(ambrel_room_path(paths, f.stop.get_token(), f.deps())));
    EXPECT_EQ(f.sleeps, (std::vector<Clock::duration>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
    auto down = lines(capture, "Ambrel room path down");
    ASSERT_EQ(down.size(), 7u);
    EXPECT_EQ(down[0], "Ambrel room path down (12345678.relay.test), reconnecting in 1s");
    EXPECT_EQ(down[5], "Ambrel room path down (12345678.relay.test), reconnecting in 30s");
    EXPECT_EQ(lines(capture, "Ambrel DNS error: Host not found").size(), 7u);
    EXPECT_TRUE(f.connected_to.empty()) << "stop during the last wait: no further attempt";
}

TEST(RoomPath, TakesIpv4FirstAndResetsAfterAFiveSecondPath) {
    Fakes f;
    const udp::endpoint v6(asio::ip::make_address("2001:db8::1"), 0), v4(asio::ip::make_address("203.0.113.5"), 0);
    f.resolutions = {Resolved(std::vector{v6, v4})};
    f.connect_results = {false, false, false, true};
    f.loop_results = {PathEnd{PathEnd::Kind::Closed, 4900ms}, PathEnd{PathEnd::Kind::Closed, 5s}};
    f.max_sleeps = 5;
    auto paths = room_paths();
    ASSERT_TRUE(f.run(ambrel_room_path(paths, f.stop.get_token(), f.deps())));
    ASSERT_FALSE(f.connected_to.empty());
    EXPECT_EQ(f.connected_to[0], udp::endpoint(v4.address(), 443));
    // Three failures (1, 2, 4), a 4.9 s path keeps the delay (8), a 5 s path resets it (1).
    EXPECT_EQ(f.sleeps, (std::vector<Clock::duration>{1s, 2s, 4s, 8s, 1s}));
    ASSERT_FALSE(f.roles.empty());
    EXPECT_EQ(f.roles[0].label, "room");
    EXPECT_TRUE(f.roles[0].publish_nodes);
}

TEST(RoomPath, WithoutARelayDomainItWaitsForStop) {
    Fakes f;
    auto paths = room_paths();
    paths.relay_domain.clear();
    log::ScopedCapture capture;
    bool done = false;
    asio::co_spawn(f.io, ambrel_room_path(paths, f.stop.get_token(), f.deps()),
                   [&](std::exception_ptr) { done = true; });
    f.io.run_for(50ms);
    EXPECT_FALSE(done);
    f.stop.request_stop();
    f.io.run_for(50ms);
    EXPECT_TRUE(done);
    EXPECT_TRUE(capture.contains(log::Level::Info, "Ambrel: no relay domain configured; not connecting"));
    EXPECT_TRUE(f.connected_to.empty());
}

TEST(SleepOrStop, StopEndsTheWaitAtOnce) {
    asio::io_context io;
    std::stop_source stop;
    std::optional<bool> result;
    asio::co_spawn(io, sleep_or_stop(30s, stop.get_token()), [&](std::exception_ptr, bool r) { result = r; });
    io.run_for(20ms);
    EXPECT_FALSE(result.has_value());
    const auto asked = Clock::now();
    stop.request_stop();
    while (!result && Clock::now() - asked < 2s) io.run_one_for(5ms);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_LT(Clock::now() - asked, 500ms);

    std::optional<bool> slept;
    io.restart();  // it ran out of work above
    asio::co_spawn(io, sleep_or_stop(10ms, std::stop_source().get_token()),
                   [&](std::exception_ptr, bool r) { slept = r; });
    io.run_for(2s);
    ASSERT_TRUE(slept.has_value());
    EXPECT_TRUE(*slept);
}

const NodeList kZones{
    {"room", "203.0.113.1", "A", true}, {"same", "203.0.113.2", "A", false}, {"other", "203.0.113.3", "B", false}};

TEST(AlternatePaths, FailingNodeIsSkippedThirtySecondsThenRetried) {
    Fakes f;
    auto paths = room_paths();
    publish_node_list(*paths.nodes, {{"room", "203.0.113.1", "A", true}, {"only", "203.0.113.9", "B", false}});
    f.connect_results = {false};
    f.max_sleeps = 4;
    log::ScopedCapture capture;
    ASSERT_TRUE(f.run(ambrel_alternate_paths(paths, f.stop.get_token(), f.deps())));
    // Fail, pause 1 s, sleep until the skip expires (29 s), fail again, pause 1 s.
    EXPECT_EQ(f.sleeps, (std::vector<Clock::duration>{1s, 29s, 1s, 29s}));
    EXPECT_EQ(f.connected_to.size(), 2u);
    EXPECT_EQ(lines(capture, "Ambrel alternate only failed; skipping it for 30s").size(), 2u);
}

TEST(AlternatePaths, ZoneRuleLongLivedReconnectAndMoveToRoomNode) {
    Fakes f;
    auto paths = room_paths();
    publish_node_list(*paths.nodes, kZones);
    f.connect_results = {true};
    f.loop_results = {PathEnd{PathEnd::Kind::Closed, 6s}, PathEnd{PathEnd::Kind::MovedToRoomNode, {}},
                      PathEnd{PathEnd::Kind::Closed, 1s}};
    f.max_sleeps = 2;
    log::ScopedCapture capture;
    ASSERT_TRUE(f.run(ambrel_alternate_paths(paths, f.stop.get_token(), f.deps())));
    const udp::endpoint other(asio::ip::make_address("203.0.113.3"), 443);
    // Long-lived: after 1 s the same node; moved: at once again, no failure; short: skipped.
    ASSERT_EQ(f.connected_to.size(), 3u);
    EXPECT_EQ(f.connected_to[0], other);
    EXPECT_EQ(f.connected_to[1], other);
    EXPECT_EQ(f.sleeps, (std::vector<Clock::duration>{1s, 1s}));
    EXPECT_EQ(lines(capture, "Ambrel alternate other failed").size(), 1u);
    ASSERT_EQ(f.roles.size(), 3u);
    EXPECT_EQ(f.roles[0].label, "alternate");
    EXPECT_EQ(f.roles[0].node_id, std::optional<std::string>("other"));
    EXPECT_FALSE(f.roles[0].publish_nodes);
}

TEST(AlternatePaths, NoCandidateWaitsForANewListOrThirtySeconds) {
    Fakes f;
    auto paths = room_paths();
    publish_node_list(*paths.nodes, {{"room", "203.0.113.1", "A", true}, {"bad", "203.0.113.300", "B", false}});
    f.max_sleeps = 2;
    ASSERT_TRUE(f.run(ambrel_alternate_paths(paths, f.stop.get_token(), f.deps())));
    EXPECT_EQ(f.sleeps, (std::vector<Clock::duration>{30s, 30s}));
    EXPECT_TRUE(f.connected_to.empty());
}

}  // namespace
}  // namespace nv::relay
