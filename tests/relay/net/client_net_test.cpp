// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The relay client against a test relay node through the real resolver, verifier and QUIC
// stack: the greeting of a new path, presence and mode every period, forwarded updates.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "relay/client.h"
#include "relay/outgoing.h"
#include "relay/waveform_wire.h"
#include "relay_env.h"
#include "testsupport/temp_dir.h"
#include "upload_world.h"
#include "yrp/records_data_packet.h"

namespace nv::relay {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ClientRun;
using test::kind_of;
using test::UploadWorld;

TEST(RelayClientNet, GreetsPublishesAndForwards) {
    test::RelayEnv env;
    ASSERT_EQ(env.setup({"10.77.0.1 12345678.relay.test"}, {"10.77.0.1"}), "");
    test::TestRelay node(env.node("10.77.0.1"));

    SenderId id{};
    id.fill(0x5A);
    ClientDeps deps = real_client_deps([id]() -> asio::awaitable<SenderId> { co_return id; });
    deps.relay_domain = test::kRelayDomain;
    deps.wall_ms = [] { return std::uint64_t{1700000000123}; };
    deps.presence_period = 300ms;

    auto events = core::make_async_channel<msg::WebEvent>(msg::kRelayEventCapacity);
    core::Sender<msg::WebEvent> sender = events.sender;
    net::RelayArgs args;
    args.room_code = "12345678";
    args.ambrel_mode = std::make_shared<std::atomic<std::uint8_t>>(1);
    args.ambrel_role = std::make_shared<std::atomic<std::uint8_t>>(1);
    args.on_air_levels = std::make_shared<net::LevelsCell>(std::vector<std::uint8_t>{200, 0});
    args.events = std::move(events.receiver);
    args.event_sender = std::move(events.sender);

    ClientRun run;
    run.start(std::move(args), deps);
    auto kinds = [&] {
        std::vector<std::uint16_t> out;
        for (const auto& d : node.datagrams())
            if (kind_of(d.bytes) != 0x00) out.push_back(kind_of(d.bytes));
        return out;
    };
    auto count = [&](std::uint16_t kind) {
        auto k = kinds();
        return std::count(k.begin(), k.end(), kind);
    };

    // The greeting: presence, mode and onair in that order, then presence every period.
    ASSERT_TRUE(run.run_until([&] { return count(0x0302) >= 3; }, 10000ms));
    const auto k = kinds();
    const std::vector<std::uint16_t> greeting{0x0302, 0x0200, 0x0202};
    EXPECT_NE(std::search(k.begin(), k.end(), greeting.begin(), greeting.end()), k.end());
    EXPECT_GE(count(0x0200), 3);
    for (const auto& d : node.datagrams()) {
        if (kind_of(d.bytes) != 0x0302) continue;
        EXPECT_EQ(d.bytes, build_presence(1, 1700000000123, id));
    }

    // Updates go out as 01 + envelope; chat never leaves.
    (void)sender.try_send(msg::web::Chat{{1, 2, 3}});
    (void)sender.try_send(msg::web::Timecode{1, 2, 3, 4, 25.0f});
    (void)sender.try_send(msg::web::Cue{false, 30, "Intro"});
    ASSERT_TRUE(run.run_until([&] { return count(0x01) >= 2; }, 5000ms));
    std::vector<std::string> types;
    for (const auto& d : node.datagrams()) {
        if (kind_of(d.bytes) != 0x01) continue;
        auto packet = yrp::YrpDataPacket::deserialize(std::span(d.bytes).subspan(1));
        ASSERT_TRUE(packet.has_value());
        types.push_back(packet->type);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"timecode", "cue"}));

    EXPECT_TRUE(run.stop_and_wait());
}

// Every update reaches the relay on a quiet link, however its arrival falls against the client's
// own ticks (here every millisecond, so they meet the updates often); a few are in flight at once,
// so neither the update queue nor the datagram queue can overflow on a slow machine.
TEST(RelayClientNet, EveryUpdateArrivesWhileTheTicksRun) {
    test::RelayEnv env;
    ASSERT_EQ(env.setup({"10.77.0.1 12345678.relay.test"}, {"10.77.0.1"}), "");
    test::TestRelay node(env.node("10.77.0.1"));

    ClientDeps deps = real_client_deps([]() -> asio::awaitable<SenderId> { co_return SenderId{}; });
    deps.relay_domain = test::kRelayDomain;
    deps.pace_period = 1ms;
    auto events = core::make_async_channel<msg::WebEvent>(msg::kRelayEventCapacity);
    core::Sender<msg::WebEvent> sender = events.sender;
    net::RelayArgs args;
    args.room_code = "12345678";
    args.events = std::move(events.receiver);
    args.event_sender = std::move(events.sender);

    ClientRun run;
    run.start(std::move(args), deps);
    ASSERT_TRUE(run.run_until([&] { return node.handshakes() > 0; }, 10000ms));

    // A lost update does not stall the feeder: it moves on after a while without arrivals.
    constexpr std::size_t kUpdates = 500, kInFlight = 8;
    std::atomic<std::size_t> sent = 0, arrived = 0;
    auto timecodes = [&] {
        std::size_t n = 0;
        for (const auto& d : node.datagrams()) n += kind_of(d.bytes) == 0x01;
        return n;
    };
    std::jthread feeder([&](std::stop_token stop) {
        auto last = Clock::now();
        while (!stop.stop_requested() && sent < kUpdates) {
            if (sent < arrived + kInFlight || Clock::now() - last > 100ms) {
                (void)sender.try_send(msg::web::Timecode{1, 2, 3, static_cast<std::uint8_t>(sent % 30), 30.0f});
                ++sent;
                last = Clock::now();
            }
            std::this_thread::sleep_for(200us);
        }
    });
    std::optional<Clock::time_point> all_sent;
    run.run_until(
        [&] {
            arrived = timecodes();
            if (sent == kUpdates && !all_sent) all_sent = Clock::now();
            return arrived >= kUpdates || (all_sent && Clock::now() - *all_sent > 10s);
        },
        120000ms);
    feeder.request_stop();
    feeder.join();
    EXPECT_EQ(sent.load(), kUpdates);
    EXPECT_EQ(timecodes(), sent.load());
    EXPECT_TRUE(run.stop_and_wait());
}

TEST(RelayClientNet, UploadsACachedWaveformAndAnnouncesItOnceConfirmed) {
    UploadWorld world;
    log::ScopedCapture capture;
    ASSERT_EQ(world.start(0), "");
    ASSERT_TRUE(world.client->run_until([&] { return world.announced(); }, 15000ms));
    EXPECT_TRUE(capture.contains(log::Level::Info, "uploaded waveform " + core::md5_hex(world.title)));
    const auto streams = world.node->streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(streams[0].finished);
    EXPECT_EQ(streams[0].bytes, world.expected_stream());
    EXPECT_TRUE(world.client->stop_and_wait());
}

TEST(RelayClientNet, AWaveformDamagedTwiceIsSentTwiceThenGivenUpAndNeverAnnounced) {
    UploadWorld world;
    log::ScopedCapture capture;
    ASSERT_EQ(world.start(16), "");
    ASSERT_TRUE(world.client->run_until(
        [&] { return capture.contains(log::Level::Warn, "arrived damaged twice; giving up on it"); }, 15000ms));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "arrived damaged; sending it again"));
    world.client->run_until([] { return false; }, 1500ms);  // nothing more goes out
    const auto streams = world.node->streams();
    ASSERT_EQ(streams.size(), 2u);
    for (const auto& st : streams) EXPECT_EQ(st.bytes, world.expected_stream());
    EXPECT_FALSE(world.announced());
    EXPECT_TRUE(world.client->stop_and_wait());
}

}  // namespace
}  // namespace nv::relay
