#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "harness.h"

namespace msg = nv::msg;

using namespace nv::deck;
using namespace nv::deck::testing;
namespace nc = nv::msg::cmd;
using namespace std::chrono_literals;

namespace {
// Deck 1 follows player 1 of kSource and is live.
void live_deck_one(Harness& h) {
    h.assign(1, kSource, 1);
    h.state().live_deck = 1;
}
}  // namespace

TEST(OutputStage, LiveAndTimecodeBValues) {
    Harness h;
    h.state().live_setlist_start = 100.0;
    h.state().timecode_offset = 3.0;
    h.state().live_deck = 2;  // selected, but its player never sends time
    h.assign(2, kSource, 2);
    h.assign(5, kSource, 5);
    h.metadata(2, "x");
    EXPECT_EQ(h.state().live_time.load(), 0.0);

    h.time(2, 10.0, 126.0, 3, 300.0, 40.5);
    EXPECT_EQ(h.state().live_time.load(), 113.0);
    EXPECT_EQ(h.state().live_bpm.load(), 126.0);
    EXPECT_EQ(h.state().live_beat.load(), 3u);
    EXPECT_EQ(h.state().live_position2.load(), 40.5);

    h.state().timecode_b_deck = 2;
    h.state().deck_records[1].setlist_start = 50.0;
    h.time(2, 11.0);
    EXPECT_EQ(h.state().timecode_b_valid.load(), 1);
    EXPECT_EQ(h.state().timecode_b_time.load(), 64.0);
    h.state().timecode_b_deck = 5;  // beyond the deck count of 4
    h.time(2, 12.0);
    EXPECT_EQ(h.state().timecode_b_valid.load(), 0);
}

TEST(OutputStage, PublishTrackOnChangeWholeSecondsAndHeartbeat) {
    Harness h;
    live_deck_one(h);
    // No live data yet: empty texts, no times, then only the 2 s heartbeat.
    h.feed({kSource, msg::yrp_event::SourceSeen{"x"}});
    h.feed({kSource, msg::yrp_event::SourceSeen{"x"}});
    h.clock.advance(1999ms);
    h.feed({kSource, msg::yrp_event::SourceSeen{"x"}});
    h.clock.advance(1ms);
    h.feed({kSource, msg::yrp_event::SourceSeen{"x"}});
    EXPECT_EQ(
        only<nc::PublishTrack>(drain(h.network_rx)),
        (std::vector<nc::PublishTrack>{{"", "", std::nullopt, std::nullopt}, {"", "", std::nullopt, std::nullopt}}));

    const std::string long_title(200, 'T');
    h.metadata(1, long_title, "Band");  // identity changed
    h.time(1, 10.2, 120, 1, 100.0);     // now has time
    h.time(1, 10.6, 120, 1, 100.0);     // same whole seconds (10, 89): nothing
    h.time(1, 11.0, 120, 1, 100.0);     // whole seconds moved
    const auto tracks = only<nc::PublishTrack>(drain(h.network_rx));
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].title, std::string(128, 'T'));
    EXPECT_FALSE(tracks[0].elapsed);
    EXPECT_EQ(tracks[1].elapsed, 10.2);
    EXPECT_EQ(tracks[1].remaining, 89.8);
    EXPECT_EQ(tracks[2].elapsed, 11.0);

    h.time(1, -0.3, 120, 1, 100.0);  // a negative position publishes elapsed 0
    EXPECT_EQ(only<nc::PublishTrack>(drain(h.network_rx)).at(0).elapsed, 0.0);
}

TEST(OutputStage, TitlesAreCutByCharacterNotByte) {
    Harness h;
    live_deck_one(h);
    std::string title;
    for (int i = 0; i < 130; ++i) title += "\xC3\xA9";  // é
    h.metadata(1, title);
    const auto tracks = only<nc::PublishTrack>(drain(h.network_rx));
    EXPECT_EQ(tracks.at(0).title.size(), 256u);
}

TEST(OutputStage, BeatChangeDrivesTempoOutputs) {
    Harness h;
    live_deck_one(h);
    h.time(1, 1.0, 120.0, 2, 300.0, 16.0);
    const auto net = drain(h.network_rx);
    EXPECT_EQ(only<nc::SetLinkTempo>(net), (std::vector<nc::SetLinkTempo>{{2.0, 120.0}}));
    EXPECT_EQ(only<nc::SendOsc>(net).back(), (nc::SendOsc{{"/nembra/beat", {2.0F, 120.0F}}}));
    EXPECT_EQ(only<nc::SendMa3Bpm>(net), (std::vector<nc::SendMa3Bpm>{{120.0}}));
    EXPECT_EQ(drain(h.script_rx), (std::vector<msg::ScriptEvent>{{1, msg::script_event::Beat{120.0, 2}}}));
    EXPECT_EQ(h.ctx.shared->beat_period_us.load(), 500000u);
    EXPECT_EQ(h.ctx.shared->beat_indicator.load(), 1);
    EXPECT_EQ(h.state().announced_beat.load(), 2u);
    EXPECT_EQ(drain(h.midi_rx), (std::vector<msg::MidiOutMessage>{msg::midi_out::Tempo{120.0}, msg::midi_out::Beat{}}));

    h.time(1, 1.5, 120.0, 3, 300.0, 16.75);  // off the beat
    EXPECT_EQ(h.ctx.shared->beat_indicator.load(), 2);
    EXPECT_TRUE(h.ctx.shared->beat_at_three_quarters.load());
}

TEST(OutputStage, BeatWithoutTempo) {
    Harness h;
    live_deck_one(h);
    h.time(1, 1.0, 0.0, 2);
    h.time(1, 1.1, 0.0, 2);
    EXPECT_TRUE(only<nc::SetLinkTempo>(drain(h.network_rx)).empty());
    EXPECT_TRUE(drain(h.script_rx).empty());
    EXPECT_EQ(h.state().announced_beat.load(), 0u);
    // Unannounced, so the MIDI beat repeats on every step until a tempo arrives.
    EXPECT_EQ(drain(h.midi_rx), (std::vector<msg::MidiOutMessage>{msg::midi_out::Beat{}, msg::midi_out::Beat{}}));
}

TEST(OutputStage, MidiIsSkippedWhenBusyAndDroppedWhenFull) {
    Harness h(/*midi_capacity=*/1);
    live_deck_one(h);
    {
        std::lock_guard busy(h.ctx.midi->mutex);
        h.time(1, 1.0, 120.0, 2);
    }
    EXPECT_TRUE(drain(h.midi_rx).empty());
    EXPECT_EQ(h.state().announced_beat.load(), 2u);  // the network side still went out
    // A full queue must not stall the thread: the extra commands are dropped.
    h.time(1, 1.1, 120.0, 3);
    h.time(1, 1.2, 120.0, 4);
    EXPECT_EQ(drain(h.midi_rx).size(), 1u);
}

TEST(OutputStage, MidiWaitsForAnOpenPort) {
    Harness h;
    auto connected = std::make_shared<std::atomic<bool>>(false);
    h.ctx.midi->connected = connected;
    live_deck_one(h);
    h.time(1, 1.0, 120.0, 2);
    EXPECT_TRUE(drain(h.midi_rx).empty());  // nothing piles up for a port that is not there
    EXPECT_EQ(h.state().announced_beat.load(), 2u);

    connected->store(true);
    h.time(1, 2.0, 120.0, 3);
    EXPECT_EQ(drain(h.midi_rx), (std::vector<msg::MidiOutMessage>{msg::midi_out::Tempo{120.0}, msg::midi_out::Beat{}}));
}

// The Deck Grid modes that Apply mirrors into the deck state are all it takes: the web viewer's or
// the relay's.
TEST(OutputStage, PublishDeckOncePerFrameWhileDeckGridIsOn) {
    Harness h;
    h.assign(3, kSource, 3);
    h.time(3, 5.0);  // Big Display on both: nothing
    EXPECT_TRUE(only<nc::PublishDeck>(drain(h.network_rx)).empty());

    h.state().relay_mode = 1;
    h.time(3, 6.0);
    EXPECT_EQ(only<nc::PublishDeck>(drain(h.network_rx)).size(), 1u);
    h.state().relay_mode = 0;

    h.state().web_view_mode = 1;
    h.time(3, -0.3, 120, 1, 60.0);
    h.time(3, -0.2, 120, 1, 60.0);  // same frame 0
    h.time(3, 61.5, 120, 1, 60.0);
    h.metadata(3, "Song", "Band");  // the new title goes out at once
    const auto decks = only<nc::PublishDeck>(drain(h.network_rx));
    ASSERT_EQ(decks.size(), 3u);
    EXPECT_EQ(decks[0], (nc::PublishDeck{3, 0, 0, 0, 0, 30.0, 0.0, 60.3, "", ""}));
    EXPECT_EQ(decks[1], (nc::PublishDeck{3, 0, 1, 1, 15, 30.0, 61.5, 0.0, "", ""}));
    EXPECT_EQ(decks[2], (nc::PublishDeck{3, 0, 1, 1, 15, 30.0, 61.5, 0.0, "Song", "Band"}));
}
