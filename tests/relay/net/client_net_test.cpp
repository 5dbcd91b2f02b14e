// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The relay client against a test relay node through the real resolver, verifier and QUIC
// stack: the greeting of a new path (with the held announce), presence and mode every period with
// the identity from the configuration folder, forwarded updates as another decoder reads them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/hash.h"
#include "core/log.h"
#include "relay/client.h"
#include "relay/outgoing.h"
#include "relay/relay_services.h"
#include "relay/waveform_wire.h"
#include "relay_env.h"
#include "testsupport/temp_dir.h"
#include "upload_world.h"
#include "yrp_wire/records_data_packet.h"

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

    auto [sender, args] = test::client_channel();
    args.ambrel_mode = std::make_shared<std::atomic<std::uint8_t>>(1);
    args.ambrel_role = std::make_shared<std::atomic<std::uint8_t>>(1);
    args.on_air_levels = std::make_shared<async::LevelsCell>(std::vector<std::uint8_t>{200, 0});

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
    // Mode follows presence in each period: wait for both, or the third mode may still be on its way.
    ASSERT_TRUE(run.run_until([&] { return count(0x0302) >= 3 && count(0x0200) >= 3; }, 10000ms));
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
        auto packet = yrp_wire::YrpDataPacket::deserialize(std::span(d.bytes).subspan(1));
        ASSERT_TRUE(packet.has_value());
        types.push_back(packet->type);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"timecode", "cue"}));

    EXPECT_TRUE(run.stop_and_wait());
}

// Text repeated `n` times.
std::string times(const std::string& text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}

// The update datagrams (kind 01) that reached `node`, each read by an independent reader
// (python3-msgpack): one line per datagram, see update_reader.py.
std::vector<std::string> read_updates(const test::TestRelay& node, const test::TempDir& dir) {
    {
        std::ofstream in(dir / "updates.hex");
        for (const auto& d : node.datagrams())
            if (kind_of(d.bytes) == 0x01) in << core::to_hex(d.bytes) << "\n";
    }
    const char* source = std::getenv("NV_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/tests/relay/net/update_reader.py";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + (dir / "updates.hex").string() + "' '" +
                                (dir / "updates.txt").string() + "'";
    if (test::run_command(command) != 0) return {"reader failed: " + command};
    std::vector<std::string> lines;
    std::ifstream out(dir / "updates.txt");
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

// Timecode, cue, deck and track updates as another MessagePack reader sees them: the relay's
// own timecode and deck payloads (ts23, fps as float 32, the deck's 11 keys with its texts cut
// to whole characters); chat, sent between them, never leaves.
TEST(RelayClientNet, UpdatesReadByAnIndependentDecoderAndChatNeverLeaves) {
    test::RelayEnv env;
    ASSERT_EQ(env.setup({"10.77.0.1 12345678.relay.test"}, {"10.77.0.1"}), "");
    test::TestRelay node(env.node("10.77.0.1"));

    ClientDeps deps = real_client_deps([]() -> asio::awaitable<SenderId> { co_return SenderId{}; });
    deps.relay_domain = test::kRelayDomain;
    auto [sender, args] = test::client_channel();
    ClientRun run;
    run.start(std::move(args), deps);
    ASSERT_TRUE(run.run_until([&] { return node.handshakes() > 0; }, 10000ms));

    // 140 and 70 characters, most of them two bytes long: the cuts count characters.
    const std::string title = times("a", 100) + times("\xC3\xA9", 40);
    const std::string artist = times("\xC3\xBC", 70);
    const std::vector<std::uint8_t> chat{0xC4, 0x0C, 'c', 'h', 'a', 't', '-', 's', 'e', 'c', 'r', 'e', 't', '!'};
    const msg::WebEvent sent[] = {
        msg::web::Chat{chat},
        msg::web::Timecode{1, 2, 3, 4, 29.97f},
        msg::web::Cue{true, 200, "Drop"},
        msg::web::Chat{chat},
        msg::web::Deck{2, 0, 1, 2, 200, 29.97f, 12.5, 200.25, title, artist},
        msg::web::Track{"Live Track", "Someone", 61.5, std::nullopt},
        msg::web::Chat{chat},
    };
    for (const auto& e : sent) ASSERT_TRUE(sender.try_send(e).has_value());
    auto updates = [&] {
        std::size_t n = 0;
        for (const auto& d : node.datagrams()) n += kind_of(d.bytes) == 0x01;
        return n;
    };
    ASSERT_TRUE(run.run_until([&] { return updates() >= 4; }, 10000ms));
    run.run_for(300ms);  // room for anything that should not have gone out

    const std::string fps = fmt::format("f32:{}", static_cast<double>(29.97f));
    const std::vector<std::string> expected{
        "timecode hour=1 minute=2 second=3 frame=4 ts23=23bit fps=" + fps,
        "cue name=Drop time=200 beat=true",
        "deck deck=2 title=" + times("a", 100) + times("\xC3\xA9", 28) +
            " elapsed=f64:12.5 remaining=f64:200.25 hour=0 minute=1 second=2 frame=200 ts23=23bit fps=" + fps +
            " artist=" + times("\xC3\xBC", 64),
        "track title=Live Track artist=Someone elapsed=f64:61.5 remaining=nil",
    };
    test::TempDir dir;
    EXPECT_EQ(read_updates(node, dir), expected);
    const std::string secret = "chat-secret!";
    for (const auto& d : node.datagrams())
        EXPECT_EQ(std::search(d.bytes.begin(), d.bytes.end(), secret.begin(), secret.end()), d.bytes.end())
            << "a chat left";
    EXPECT_TRUE(run.stop_and_wait());
}

// The program's own wiring: the room code and the identity come from files in the
// configuration folder, and the presence carries that identity.
TEST(RelayClientNet, PresenceCarriesTheIdentityReadFromTheConfigFolder) {
    test::RelayEnv env;
    ASSERT_EQ(env.setup({"10.77.0.1 12345678.relay.test"}, {"10.77.0.1"}), "");
    test::TestRelay node(env.node("10.77.0.1"));
    test::TempDir config;
    const std::string id_text = "00112233445566778899AaBbCcDdEeFf\n";
    test::write_file(config / std::string(kSenderIdFile), id_text);
    test::write_file(config / std::string(kRoomCodeFile), "12345678\n");
    ASSERT_EQ(::setenv("NEMBRA_RELAY_DOMAIN", test::kRelayDomain, 1), 0);

    auto services = make_relay_services([dir = config.path()] { return std::optional(dir); });
    auto [sender, args] = test::client_channel();
    args.room_code = services.load_or_create_room_code(false);
    ASSERT_EQ(args.room_code, "12345678");
    args.ambrel_role = std::make_shared<std::atomic<std::uint8_t>>(2);

    const std::uint64_t before = unix_ms_now();
    ClientRun run;
    run.start(services.relay_client, std::move(args));
    auto presence = [&]() -> std::optional<std::vector<std::uint8_t>> {
        for (const auto& d : node.datagrams())
            if (kind_of(d.bytes) == 0x0302) return d.bytes;
        return std::nullopt;
    };
    ASSERT_TRUE(run.run_until([&] { return presence().has_value(); }, 10000ms));
    const std::uint64_t after = unix_ms_now();
    const auto d = *presence();
    ASSERT_EQ(d.size(), 27u);
    EXPECT_EQ(d[2], 1) << "any role but Primary";
    std::uint64_t start_ms = 0;
    for (int i = 0; i < 8; ++i) start_ms |= std::uint64_t{d[3 + i]} << (8 * i);
    EXPECT_GE(start_ms, before);
    EXPECT_LE(start_ms, after);
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 11, d.end()),
              (std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
                                         0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(test::read_file(config / std::string(kSenderIdFile)), id_text) << "read, not replaced";
    EXPECT_TRUE(run.stop_and_wait());
    ::unsetenv("NEMBRA_RELAY_DOMAIN");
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
    auto [sender, args] = test::client_channel();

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

// A path that opens after a deck was announced is greeted with presence, mode, the on-air
// levels and the held announce, in that order.
TEST(RelayClientNet, APathOpenedAfterTheAnnounceIsGreetedWithTheHeldAnnounceLast) {
    UploadWorld world;
    test::UploadOptions options;
    options.on_air_levels = std::make_shared<async::LevelsCell>(std::vector<std::uint8_t>{200, 0});
    ASSERT_EQ(world.start(options), "");
    ASSERT_TRUE(world.client->run_until([&] { return world.announced(); }, 15000ms));
    std::size_t first_path = 0;
    for (const auto& d : world.node->datagrams()) first_path = std::max(first_path, d.connection);
    world.node->close_all(0, "test");  // the room path connects again, a new path

    auto new_path = [&] {
        std::vector<test::RelayDatagram> out;
        for (const auto& d : world.node->datagrams())
            if (d.connection > first_path && kind_of(d.bytes) != 0x00) out.push_back(d);
        return out;
    };
    ASSERT_TRUE(world.client->run_until(
        [&] {
            const auto all = new_path();
            return std::any_of(all.begin(), all.end(), [](const auto& d) { return kind_of(d.bytes) == 0x0203; });
        },
        15000ms));
    const auto datagrams = new_path();
    std::vector<std::uint16_t> kinds;
    for (const auto& d : datagrams) kinds.push_back(kind_of(d.bytes));
    const std::vector<std::uint16_t> greeting{0x0302, 0x0200, 0x0202, 0x0203};
    const auto at = std::search(kinds.begin(), kinds.end(), greeting.begin(), greeting.end());
    ASSERT_NE(at, kinds.end()) << "no presence, mode, onair, announce in a row";
    EXPECT_TRUE(UploadWorld::names(datagrams[static_cast<std::size_t>(at - kinds.begin()) + 3], world.title));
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
