#include <gtest/gtest.h>

#include "harness.h"

namespace msg = nv::msg;

using namespace nv::deck;
using namespace nv::deck::testing;
namespace nc = nv::msg::cmd;
using namespace std::chrono_literals;

namespace {

struct ClockHarness : Harness {
    ClockHarness() {
        state().frame_rate = 25.0;
        state().on_air = 1;
        assign(1, kSource, 1);
        assign(2, kSource, 2);
        state().live_deck = 1;
    }
    msg::ClockLine line() { return state().live_clock.load(); }
    std::int64_t now_ns() { return msg::steady_ns(clock.now()); }
};

}  // namespace

// Every step re-anchors the clock; processing itself sends no timecode, leader packet or MIDI
// timecode any more (the outputs read the clock at frame cadence).
TEST(LiveClockFeed, StepsAnchorTheClockAndSendNoTimecode) {
    ClockHarness h;
    h.clock.advance(5s);
    h.state().live_setlist_start = 100.0;
    h.state().timecode_offset = 0.5;
    h.time(1, 10.0);
    auto line = h.line();
    EXPECT_EQ(line.live_deck, 1);
    EXPECT_TRUE(line.on_air);
    EXPECT_EQ(line.frame_rate, 25.0);
    EXPECT_EQ(line.anchor_ns, h.now_ns());
    EXPECT_DOUBLE_EQ(line.anchor_position, 110.5);

    for (int i = 1; i <= 30; ++i) {
        h.clock.advance(40ms);
        h.time(1, 10.0 + 0.04 * i);
    }
    line = h.line();
    EXPECT_TRUE(line.running);
    EXPECT_NEAR(msg::position_at(line, h.now_ns()), 111.7, 1e-6);
    h.state().on_air = 0;
    h.time(1, 11.24);
    EXPECT_FALSE(h.line().on_air);

    for (const auto& c : drain(h.network_rx)) {
        EXPECT_FALSE(std::holds_alternative<nc::PublishTimecode>(c));
        EXPECT_FALSE(std::holds_alternative<nc::SendArtnetTimecode>(c));
        EXPECT_FALSE(std::holds_alternative<nc::SendYrpLeaderPacket>(c));
    }
    for (const auto& m : drain(h.midi_rx)) EXPECT_FALSE(std::holds_alternative<msg::midi_out::Timecode>(m));
}

// Steps caused by another deck's or the mixer's events repeat the live time but bring no news
// of the live deck: they must not read as a stopped deck.
TEST(LiveClockFeed, OtherEventsDoNotStopTheLiveDeck) {
    ClockHarness h;
    h.state().mixer_source_id = kSource;
    h.time(1, 10.0);
    for (int i = 1; i <= 20; ++i) {
        h.clock.advance(10ms);
        h.time(2, 50.0);  // deck 2 stands still
        h.clock.advance(10ms);
        h.feed(msg::YrpEvent{kSource, msg::yrp_event::Mixer{}});
        h.clock.advance(10ms);
        h.time(1, 10.0 + 0.03 * i);
    }
    const auto epoch = h.line().epoch;
    h.clock.advance(10ms);
    h.time(2, 50.0);
    h.clock.advance(10ms);
    h.time(2, 50.0);
    EXPECT_TRUE(h.line().running);
    EXPECT_EQ(h.line().epoch, epoch);

    // The live deck itself repeating its position is a stop.
    for (int i = 0; i < 3; ++i) {
        h.clock.advance(30ms);
        h.time(1, 10.6);
    }
    EXPECT_FALSE(h.line().running);
    EXPECT_DOUBLE_EQ(msg::position_at(h.line(), h.now_ns() + 1'000'000'000), 10.6);
}

// The sender's pitch 0 stops the clock at that record's position at once; BPM 0 is no stop (an
// unanalysed track plays with it).
TEST(LiveClockFeed, PitchZeroStopsAtOnceAndBpmZeroPlays) {
    ClockHarness h;
    auto report = [&](double position, double pitch, double bpm) {
        msg::yrp_event::Time t;
        t.player = 1;
        t.position = position;
        t.pitch = pitch;
        t.bpm = bpm;
        h.feed(msg::YrpEvent{kSource, t});
    };
    report(10.0, 1.0, 0.0);
    for (int i = 1; i <= 10; ++i) {
        h.clock.advance(30ms);
        report(10.0 + 0.03 * i, 1.0, 0.0);
    }
    EXPECT_TRUE(h.line().running);
    h.clock.advance(30ms);
    report(10.31, 0.0, 120.0);
    EXPECT_FALSE(h.line().running);
    EXPECT_DOUBLE_EQ(msg::position_at(h.line(), h.now_ns() + 1'000'000'000), 10.31);
}

// A report that waited for the processing thread (a busy machine) is placed at the instant it
// came in: the line stays the same line, not a deck that fell behind or a seek.
TEST(LiveClockFeed, ReportsCountFromWhenTheyCameIn) {
    ClockHarness h;
    auto report = [&](double position, std::int64_t received_ns) {
        msg::yrp_event::Time t;
        t.player = 1;
        t.position = position;
        t.bpm = 120.0;
        h.feed(msg::YrpEvent{kSource, t, received_ns});
    };
    report(10.0, h.now_ns());
    for (int i = 1; i <= 10; ++i) {
        h.clock.advance(30ms);
        report(10.0 + 0.03 * i, h.now_ns());
    }
    const auto epoch = h.line().epoch;
    const std::int64_t came_in = h.now_ns() + 30'000'000;
    h.clock.advance(130ms);  // handled 100 ms after it came in
    report(10.33, came_in);
    EXPECT_EQ(h.line().epoch, epoch);
    EXPECT_EQ(h.line().anchor_ns, came_in);
    // Carried on from then up to its hold (45 ms), not set back to 10.33 now.
    EXPECT_NEAR(msg::position_at(h.line(), h.now_ns()), 10.375, 1e-9);
    h.clock.advance(10ms);
    report(10.44, h.now_ns());  // on time again
    EXPECT_EQ(h.line().epoch, epoch);
    EXPECT_TRUE(h.line().running);
}

TEST(LiveClockFeed, LiveDeckSwitchJumpsToTheNewDeck) {
    ClockHarness h;
    h.state().deck_records[1].setlist_start = 0.0;
    for (int i = 0; i < 5; ++i) {
        h.clock.advance(40ms);
        h.time(2, 80.0 + 0.04 * i);  // deck 2 plays, not live yet
        h.time(1, 10.0 + 0.04 * i);
    }
    const auto before = h.line();
    EXPECT_EQ(before.live_deck, 1);
    h.state().live_deck = 2;
    h.clock.advance(10ms);
    h.feed(msg::YrpEvent{kSource, msg::yrp_event::Metadata{1, "T", "A", "B", ""}});  // any event runs the stage
    const auto after = h.line();
    EXPECT_EQ(after.live_deck, 2);
    EXPECT_EQ(after.epoch, before.epoch + 1);
    EXPECT_DOUBLE_EQ(after.anchor_position, 80.16);
    EXPECT_TRUE(after.running);  // deck 2 was seen moving

    h.state().live_deck = 0;
    h.time(1, 12.0);
    EXPECT_FALSE(h.line().running);
    EXPECT_EQ(h.line().live_deck, 0);
}
