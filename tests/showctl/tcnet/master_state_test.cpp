// The master's loop driven by a manual clock: cadence, slaves, requests, routing and mixer.
#include "showctl/tcnet/master_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/log.h"
#include "showctl/tcnet/tcnet_decoder.h"

namespace nv::showctl::tcnet {
namespace {

namespace dec = test::tcnet;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSlaveIp = 0x0A000005;  // 10.0.0.5
constexpr std::uint16_t kSlavePort = 65023;

struct Sent {
    std::chrono::steady_clock::time_point at;
    TcnetSocketRole role;
    std::uint32_t address;
    std::uint16_t port;
    Bytes bytes;
    std::uint32_t type() const { return bytes.at(7); }
    std::uint32_t data() const { return bytes.size() > 24 ? bytes[24] : 0; }
};

struct TcnetMasterStateTest : ::testing::Test {
    core::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    std::shared_ptr<TcnetFeed> feed = std::make_shared<TcnetFeed>(1024);
    std::shared_ptr<std::atomic<std::uint32_t>> routing = std::make_shared<std::atomic<std::uint32_t>>(kDefaultRouting);
    std::shared_ptr<std::atomic<std::uint8_t>> live = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::vector<Sent> sent;
    TcnetMasterState master{
        clock, 0xFFFFFFFF, feed, TcnetShared{routing, live},
        [this](TcnetSocketRole role, std::uint32_t a, std::uint16_t p, std::span<const std::uint8_t> b) {
            sent.push_back(Sent{clock.now(), role, a, p, Bytes(b.begin(), b.end())});
        }};

    // Drives the loop in 1 ms steps, as the runner does when it wakes on time.
    void run_for(std::chrono::milliseconds d) {
        for (auto end = clock.now() + d; clock.now() < end; clock.advance(1ms)) master.run_due_ticks();
    }
    void update(msg::tcnet_update::Track t) { ASSERT_TRUE(feed->push(msg::TcnetUpdate{std::move(t)})); }
    void update(msg::tcnet_update::Time t) { ASSERT_TRUE(feed->push(msg::TcnetUpdate{t})); }
    void update(msg::tcnet_update::Mixer m) { ASSERT_TRUE(feed->push(msg::TcnetUpdate{m})); }

    std::vector<Sent> to(std::uint32_t address) const {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.address == address) out.push_back(s);
        return out;
    }
    std::size_t count(std::uint32_t type, std::uint32_t data = 0, std::uint32_t address = 0) const {
        std::size_t n = 0;
        for (const Sent& s : sent)
            if (s.type() == type && (data == 0 || s.data() == data) && (address == 0 || s.address == address)) ++n;
        return n;
    }
    void slave_opt_in(std::uint32_t ip = kSlaveIp, std::uint16_t port = kSlavePort) {
        master.on_listener_datagram(dec::slave_opt_in(port), ip);
    }
};

TEST_F(TcnetMasterStateTest, CadenceWithoutSlaves) {
    run_for(3000ms);
    std::vector<Sent> times;
    for (const Sent& s : sent)
        if (s.type() == message_type::kTime) times.push_back(s);
    ASSERT_EQ(times.size(), 150u);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i].at - times[i - 1].at, 20ms);
    for (const Sent& s : times) {
        EXPECT_EQ(s.role, TcnetSocketRole::Time);
        EXPECT_EQ(s.address, 0xFFFFFFFFu);
        EXPECT_EQ(s.port, kTimePort);
        EXPECT_EQ(s.bytes.size(), kTimeSize);
    }
    EXPECT_EQ(count(message_type::kOptIn), 3u);
    EXPECT_EQ(count(message_type::kStatus), 3u);  // nothing active: one Status a second
    EXPECT_EQ(count(message_type::kData), 0u);
    for (const Sent& s : sent)
        if (s.type() == message_type::kOptIn || s.type() == message_type::kStatus) {
            EXPECT_EQ(s.role, TcnetSocketRole::Broadcast);
            EXPECT_EQ(s.port, kStatusPort);
        }
}

TEST(TcnetTicker, LateTickShiftsTheGridInsteadOfBursting) {
    Ticker t(20ms);
    const std::chrono::steady_clock::time_point zero{};
    t.start(zero);
    ASSERT_TRUE(t.due(zero));
    t.fired(zero);
    EXPECT_EQ(t.next(), zero + 20ms);
    t.fired(zero + 21ms);  // within jitter: stays on the grid
    EXPECT_EQ(t.next(), zero + 40ms);
    t.fired(zero + 140ms);  // 100 ms late: one tick, then a full period
    EXPECT_EQ(t.next(), zero + 160ms);
    EXPECT_FALSE(t.due(zero + 159ms));
}

TEST_F(TcnetMasterStateTest, ActiveLayersAddStatusPacketsAndTheirState) {
    update(msg::tcnet_update::Track{1, "Artist", "Title"});  // active by title, BPM 0 → idle state
    update(msg::tcnet_update::Time{2, 10.0, 200.0, 128.0, 1.0, 2, true});
    run_for(1ms);
    EXPECT_EQ(count(message_type::kStatus), 3u);
    const Sent* status = nullptr;
    for (const Sent& s : sent)
        if (s.type() == message_type::kStatus) status = &s;
    const auto st = dec::status(status->bytes);
    EXPECT_EQ(st.layers[0].source, 1u);
    EXPECT_EQ(st.layers[0].state, 0u);
    EXPECT_EQ(st.layers[1].source, 2u);
    EXPECT_EQ(st.layers[1].state, 3u);
    EXPECT_EQ(st.layers[2].source, 0u);
    EXPECT_EQ(st.layers[6].source, 0u);  // no live deck: M empty
}

TEST_F(TcnetMasterStateTest, DiscoveredSlaveGetsOptInThenMetadataAndMetricsEachSecond) {
    log::ScopedCapture logs;
    update(msg::tcnet_update::Track{1, "A", "One"});
    update(msg::tcnet_update::Time{3, 1.0, 100.0, 120.0, 1.0, 1, true});
    slave_opt_in();
    EXPECT_TRUE(logs.contains(log::Level::Info, "TCNet: discovered slave at 10.0.0.5:65023"));
    run_for(2000ms);

    const auto received = to(kSlaveIp);
    ASSERT_EQ(received.size(), 10u);  // per second: OptIn, then Metadata + Metrics for layers 1 and 3
    for (std::size_t second = 0; second < 2; ++second) {
        const Sent* s = &received[5 * second];
        EXPECT_EQ(s[0].role, TcnetSocketRole::UnicastOptIn);
        EXPECT_EQ(dec::opt_in(s[0].bytes).node_count, 2u);
        const std::pair<std::uint32_t, std::uint32_t> expected[] = {
            {data_type::kMetadata, 1}, {data_type::kMetrics, 1}, {data_type::kMetadata, 3}, {data_type::kMetrics, 3}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(s[1 + i].role, TcnetSocketRole::Data);
            EXPECT_EQ(s[1 + i].port, kSlavePort);
            EXPECT_EQ(dec::data_type(s[1 + i].bytes), expected[i].first);
            EXPECT_EQ(dec::data_layer(s[1 + i].bytes), expected[i].second);
        }
        EXPECT_EQ(dec::metadata(s[1].bytes).title, U"One");
        EXPECT_EQ(dec::metrics(s[4].bytes).bpm, 12'000u);
    }
}

TEST_F(TcnetMasterStateTest, SilentSlaveIsDroppedAtTheFirstTickFiveSecondsLater) {
    master.run_due_ticks();  // the t=0 tick
    slave_opt_in();          // seen at t=0
    run_for(5000ms);         // ticks at 1 s to 4 s still serve it
    EXPECT_EQ(count(message_type::kOptIn, 0, kSlaveIp), 4u);
    ASSERT_EQ(master.slaves().size(), 1u);
    sent.clear();
    run_for(1ms);  // tick at 5 s
    EXPECT_TRUE(master.slaves().empty());
    EXPECT_TRUE(to(kSlaveIp).empty());
    ASSERT_EQ(count(message_type::kOptIn), 1u);
    EXPECT_EQ(dec::opt_in(sent.front().bytes).node_count, 1u);
}

TEST_F(TcnetMasterStateTest, ApplicationMessagesKeepAKnownSlaveAndAddOnlyWithAPort) {
    run_for(1ms);
    slave_opt_in();
    run_for(4500ms);
    master.on_listener_datagram(dec::application_message(0), kSlaveIp);  // refresh, port unchanged
    run_for(1000ms);
    ASSERT_EQ(master.slaves().size(), 1u);
    EXPECT_EQ(master.slaves()[0].listener_port, kSlavePort);

    log::ScopedCapture logs;
    master.on_listener_datagram(dec::application_message(0), 0x0A000006);
    EXPECT_EQ(master.slaves().size(), 1u);
    master.on_listener_datagram(dec::application_message(5000), 0x0A000006);
    ASSERT_EQ(master.slaves().size(), 2u);
    EXPECT_EQ(master.slaves()[1].listener_port, 5000);
    EXPECT_EQ(std::string(master.slaves()[1].node_name.data(), 8), "APPNODE1");
    EXPECT_TRUE(logs.events().empty());
}

TEST_F(TcnetMasterStateTest, SameAddressTwiceIsOneSlaveWithTheLaterPort) {
    slave_opt_in(kSlaveIp, 5000);
    master.on_discovery_datagram(dec::slave_opt_in(6000), kSlaveIp);
    ASSERT_EQ(master.slaves().size(), 1u);
    EXPECT_EQ(master.slaves()[0].listener_port, 6000);
    // Our own broadcast OptIn (NodeType master) coming back is not a slave.
    master.on_discovery_datagram(dec::slave_opt_in(6000, 2), 0x0A000009);
    EXPECT_EQ(master.slaves().size(), 1u);
}

TEST_F(TcnetMasterStateTest, SlaveTableIsCapped) {
    log::ScopedCapture logs;
    for (std::uint32_t i = 0; i < 40; ++i) slave_opt_in(0x0A010000 + i);
    EXPECT_EQ(master.slaves().size(), kMaxSlaves);
    std::size_t warnings = 0, discovered = 0;
    for (const auto& e : logs.events()) {
        if (e.level == log::Level::Warn && e.message.find("slave table full") != std::string::npos) ++warnings;
        if (e.message.starts_with("TCNet: discovered slave")) ++discovered;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(discovered, 8u) << "made-up senders by the dozen log a few lines";
    slave_opt_in(0x0A010000, 7000);  // a known slave still updates
    EXPECT_EQ(master.slaves()[0].listener_port, 7000);
}

TEST_F(TcnetMasterStateTest, RequestsAreAnsweredOnlyForKnownSlavesAndValidLayers) {
    update(msg::tcnet_update::Track{3, "Art", "Three"});
    run_for(1ms);
    sent.clear();
    master.on_listener_datagram(dec::slave_request(data_type::kMetrics, 3), kSlaveIp);
    EXPECT_TRUE(sent.empty());

    slave_opt_in();
    for (auto [type, layer] : {std::pair<std::uint8_t, std::uint8_t>{3, 3}, {2, 0}, {2, 9}, {150, 1}})
        master.on_listener_datagram(dec::slave_request(type, layer), kSlaveIp);
    EXPECT_TRUE(sent.empty());

    master.on_listener_datagram(dec::slave_request(data_type::kMetadata, 3), kSlaveIp);
    master.on_listener_datagram(dec::slave_request(data_type::kMetrics, 8), kSlaveIp);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].role, TcnetSocketRole::Data);
    EXPECT_EQ(sent[0].address, kSlaveIp);
    EXPECT_EQ(sent[0].port, kSlavePort);
    EXPECT_EQ(dec::metadata(sent[0].bytes).title, U"Three");
    const auto m = dec::metrics(sent[1].bytes);
    EXPECT_EQ(m.layer, 8u);
    EXPECT_EQ(m.state, 0u);
    EXPECT_EQ(m.bpm, 0u);
}

TEST_F(TcnetMasterStateTest, RoutingAndLiveDeckAreReadAtEveryTick) {
    update(msg::tcnet_update::Time{2, 2.0, 10.0, 120.0, 1.0, 0, true});
    update(msg::tcnet_update::Time{5, 5.0, 10.0, 120.0, 1.0, 0, true});
    auto last_time = [&] {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->type() == message_type::kTime) return dec::time_layers(it->bytes);
        return std::array<dec::TimeLayer, 8>{};
    };
    run_for(20ms);
    EXPECT_EQ(last_time()[1].position, 2000u);
    EXPECT_EQ(last_time()[6].position, 0u);  // live deck 0: M empty

    live->store(2);
    routing->store(5);  // L1 ← deck 5, everything else empty
    run_for(20ms);
    EXPECT_EQ(last_time()[0].position, 5000u);
    EXPECT_EQ(last_time()[1].position, 0u);

    routing->store(kDefaultRouting);
    run_for(20ms);
    EXPECT_EQ(last_time()[6].position, 2000u);  // M follows the live deck
    live->store(9);                             // not a deck: M empty again
    run_for(20ms);
    EXPECT_EQ(last_time()[6].position, 0u);
}

TEST(TcnetRouting, FieldsPickDecksLiveDeckOrNothing) {
    std::array<TcnetSource, 6> decks{};
    const TcnetSource empty;
    const struct {
        std::uint32_t routing;
        std::uint8_t live;
        std::array<int, 7> expected;  // deck number per layer, 0 = empty
    } cases[] = {
        {1837265, 2, {1, 2, 3, 4, 0, 0, 2}},
        {1837265, 0, {1, 2, 3, 4, 0, 0, 0}},
        {0, 3, {0, 0, 0, 0, 0, 0, 0}},
        {0x1FFFFF, 6, {6, 6, 6, 6, 6, 6, 6}},
        {0xFFE00000u | 6u, 1, {6, 0, 0, 0, 0, 0, 0}},  // bits 21-31 ignored
    };
    for (const auto& c : cases) {
        const RoutedSources r = route_layers(c.routing, c.live, decks, empty);
        for (int n = 0; n < 7; ++n)
            EXPECT_EQ(r[n], c.expected[n] == 0 ? &empty : &decks[c.expected[n] - 1]) << c.routing << " layer " << n;
    }
}

TEST(TcnetTimeUpdate, StallTurnsPlayingIntoPausedAfterTenRepeats) {
    TcnetSource s;
    msg::tcnet_update::Time u{1, 12.5, 300.0, 128.0, 1.0, 4, true};
    apply_time_update(s, u);
    EXPECT_EQ(s.layer_state, 3);
    for (int i = 1; i <= 9; ++i) apply_time_update(s, u);
    EXPECT_EQ(s.layer_state, 3);
    apply_time_update(s, u);  // the tenth repeat
    EXPECT_EQ(s.layer_state, 5);
    for (int i = 0; i < 300; ++i) apply_time_update(s, u);
    EXPECT_EQ(s.stall_count, 255);
    u.position = 12.6;
    apply_time_update(s, u);
    EXPECT_EQ(s.layer_state, 3);
    EXPECT_EQ(s.stall_count, 0);
    u.bpm = 0.0;
    apply_time_update(s, u);
    EXPECT_EQ(s.layer_state, 0);
}

TEST(TcnetTimeUpdate, ClampsTimesAndScalesSpeed) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double position, length, speed;
        std::uint32_t position_ms, length_ms, speed_field;
    } cases[] = {
        {1.2345, 10.0, 1.5, 1234, 10'000, 49'152},    {-3.0, 1e10, 0.0, 0, 4'294'967'295u, 32'768},
        {std::nan(""), 0.0, -1.0, 0, 0, 32'768},      {1.0, 1.0, inf, 1000, 1000, 32'768},
        {1.0, 1.0, std::nan(""), 1000, 1000, 32'768}, {1.0, 1.0, 1e9, 1000, 1000, 4'294'967'295u},
    };
    for (const auto& c : cases) {
        TcnetSource s;
        apply_time_update(s, msg::tcnet_update::Time{1, c.position, c.length, 100.0, c.speed, 0, true});
        EXPECT_EQ(s.position_ms, c.position_ms) << c.position;
        EXPECT_EQ(s.length_ms, c.length_ms) << c.length;
        EXPECT_EQ(s.speed, c.speed_field) << c.speed;
    }
}

TEST_F(TcnetMasterStateTest, UpdatesForOtherDecksAreDropped) {
    update(msg::tcnet_update::Track{0, "x", "zero"});
    update(msg::tcnet_update::Track{7, "x", "seven"});
    update(msg::tcnet_update::Time{263, 1.0, 1.0, 120.0, 1.0, 0, true});  // would be deck 7 if cut to a byte
    update(msg::tcnet_update::Track{6, "x", "six"});
    run_for(1ms);
    for (int d = 1; d <= 5; ++d) EXPECT_FALSE(master.deck_source(d).active()) << d;
    EXPECT_EQ(master.deck_source(6).title, "six");
}

// A backlog is taken a bounded share per drain, in order: the rest waits for the next tick.
TEST_F(TcnetMasterStateTest, ABacklogIsTakenInOrderABoundedShareAtATime) {
    const std::size_t backlog = kUpdatesPerTurn + 5;
    for (std::size_t i = 1; i <= backlog; ++i) update(msg::tcnet_update::Track{1, "x", std::to_string(i)});
    master.time_tick();
    EXPECT_EQ(master.deck_source(1).title, std::to_string(kUpdatesPerTurn));
    master.time_tick();
    EXPECT_EQ(master.deck_source(1).title, std::to_string(backlog));
}

TEST_F(TcnetMasterStateTest, MixerChangesReachEachSlaveOnceWithinTwentyMilliseconds) {
    slave_opt_in();
    slave_opt_in(kSlaveIp + 1);
    run_for(1ms);
    update(msg::tcnet_update::Mixer{{0.5, 0.5, 0.5, 0.5}, 0.5});
    run_for(20ms);
    ASSERT_EQ(count(message_type::kData, data_type::kMixer), 2u);
    const auto m = dec::mixer(sent.back().bytes);
    EXPECT_EQ(m.name, "DJM-BRIDGE");
    EXPECT_EQ(m.master, 255u);
    EXPECT_EQ(m.crossfader, 127u);
    EXPECT_EQ(m.channels, (std::array<std::uint32_t, 4>{127, 127, 127, 127}));

    update(msg::tcnet_update::Mixer{{0.5, 0.5, 0.5, 0.5}, 0.5});
    run_for(1000ms);
    EXPECT_EQ(count(message_type::kData, data_type::kMixer), 2u);

    update(msg::tcnet_update::Mixer{{2.0, -1.0, std::nan(""), 0.1}, 0.5});
    run_for(20ms);
    ASSERT_EQ(count(message_type::kData, data_type::kMixer), 4u);
    EXPECT_EQ(dec::mixer(sent.back().bytes).channels, (std::array<std::uint32_t, 4>{255, 0, 0, 25}));
}

// The live deck between sparse updates: its layers read the playhead line, the others their reports.
struct TcnetLiveClockTest : ::testing::Test {
    static constexpr double kOrigin = 120.5;  // set-list start plus timecode offset
    core::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    std::shared_ptr<TcnetFeed> feed = std::make_shared<TcnetFeed>(1024);
    std::shared_ptr<std::atomic<std::uint32_t>> routing = std::make_shared<std::atomic<std::uint32_t>>(kDefaultRouting);
    std::shared_ptr<std::atomic<std::uint8_t>> live = std::make_shared<std::atomic<std::uint8_t>>(2);
    std::shared_ptr<core::Seqlock<msg::ClockLine>> line = std::make_shared<core::Seqlock<msg::ClockLine>>();
    std::vector<Sent> sent;
    TcnetMasterState master{
        clock, 0xFFFFFFFF, feed, TcnetShared{routing, live, line, [] { return kOrigin; }},
        [this](TcnetSocketRole role, std::uint32_t a, std::uint16_t p, std::span<const std::uint8_t> b) {
            sent.push_back(Sent{clock.now(), role, a, p, Bytes(b.begin(), b.end())});
        }};

    void report(std::uint32_t deck, double position) {
        ASSERT_TRUE(feed->push(msg::TcnetUpdate{msg::tcnet_update::Time{deck, position, 300.0, 128.0, 1.0, 1, true}}));
    }
    // The line as deck processing anchors it on a report of the live deck: prediction stops 250 ms on.
    void anchor(std::uint8_t deck, double position) {
        const std::int64_t now = msg::steady_ns(clock.now());
        line->store(
            msg::ClockLine{now, kOrigin + position, 1.0, now, 1.0, now + 250'000'000, 25.0, 1, deck, true, true});
    }
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::array<dec::TimeLayer, 8>>> times() const {
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::array<dec::TimeLayer, 8>>> out;
        for (const Sent& s : sent)
            if (s.type() == message_type::kTime) out.emplace_back(s.at, dec::time_layers(s.bytes));
        return out;
    }
};

TEST_F(TcnetLiveClockTest, LiveLayersAdvanceEveryPacketBetweenTenHertzReportsAndStopAtTheHold) {
    const auto start = clock.now();
    // Decks 1 and 2 report every 100 ms; deck 2 is live (L2 and M).
    for (int ms = 0; ms < 1000; ++ms) {
        if (ms % 100 == 0) {
            report(1, 50.0 + 0.1 * (ms / 100));
            report(2, 10.0 + 0.1 * (ms / 100));
            anchor(2, 10.0 + 0.1 * (ms / 100));
        }
        master.run_due_ticks();
        clock.advance(1ms);
    }
    const auto packets = times();
    ASSERT_EQ(packets.size(), 50u);
    int raw_steps = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& [at, layers] = packets[i];
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
        // Between reports the live deck's layers carry its playhead, at a report exactly the reported position.
        EXPECT_EQ(layers[1].position, 10'000u + ms) << ms;
        EXPECT_EQ(layers[6].position, layers[1].position) << ms;
        EXPECT_EQ(layers[6].state, layer_state::kPlaying);
        EXPECT_EQ(layers[6].length, 300'000u);
        // Deck 1 is not live: its reported position, in 100 ms steps.
        EXPECT_EQ(layers[0].position, 50'000u + 100 * (ms / 100)) << ms;
        if (i > 0 && layers[0].position != packets[i - 1].second[0].position) ++raw_steps;
    }
    EXPECT_EQ(raw_steps, 9);

    // Metrics read the same playhead.
    master.on_listener_datagram(dec::slave_opt_in(kSlavePort), kSlaveIp);
    sent.clear();
    clock.advance(49ms);  // 149 ms after the last report
    master.on_listener_datagram(dec::slave_request(data_type::kMetrics, 7), kSlaveIp);
    master.on_listener_datagram(dec::slave_request(data_type::kMetrics, 1), kSlaveIp);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(dec::metrics(sent[0].bytes).position, 11'049u);
    EXPECT_EQ(dec::metrics(sent[1].bytes).position, 50'900u);

    // No more reports: the live layers stop where the line holds, 250 ms after the last report.
    sent.clear();
    for (int ms = 0; ms < 400; ++ms) {
        master.run_due_ticks();
        clock.advance(1ms);
    }
    const auto held = times();
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.back().second[6].position, 11'150u);
    EXPECT_EQ(held.back().second[1].position, 11'150u);
}

TEST_F(TcnetLiveClockTest, OnlyTheDeckTheLineNamesReadsIt) {
    struct Case {
        std::uint8_t line_deck;
        std::uint8_t live_number;
        std::array<std::uint32_t, 3> want;  // L2, L3, M at 40 ms past the reports
    };
    for (const Case& c : {
             Case{2, 2, {10'040, 0, 10'040}},  // the live deck, routed twice
             Case{3, 2, {10'000, 0, 10'000}},  // the line's deck never reported: nothing from the line
             Case{0, 2, {10'000, 0, 10'000}},  // no live deck on the line
             Case{2, 0, {10'040, 0, 0}},       // M empty, L2 still carries deck 2
         }) {
        sent.clear();
        live->store(c.live_number);
        report(2, 10.0);
        anchor(c.line_deck, 10.0);
        for (int ms = 0; ms <= 40; ++ms) {
            master.run_due_ticks();
            if (ms < 40) clock.advance(1ms);
        }
        const auto packets = times();
        ASSERT_FALSE(packets.empty());
        const auto& layers = packets.back().second;
        EXPECT_EQ((std::array<std::uint32_t, 3>{layers[1].position, layers[2].position, layers[6].position}), c.want)
            << "line deck " << int(c.line_deck) << ", live " << int(c.live_number);
    }
}

}  // namespace
}  // namespace nv::showctl::tcnet
