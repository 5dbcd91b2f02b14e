#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/hash.h"
#include "core/log.h"
#include "harness.h"

namespace msg = nv::msg;

using namespace nv::deck;
using namespace nv::deck::testing;
namespace dc = nv::msg::deck_command;
namespace nc = nv::msg::cmd;

TEST(ProcessingIntake, TimeEventsMatchByAssignedSourceAndPlayer) {
    struct Case {
        const char* what;
        std::uint32_t source;
        std::uint8_t player;
        std::set<int> decks;  // none: dropped
    };
    const Case cases[] = {
        {"deck 2 follows player 3", kSource, 3, {2}},
        {"both decks of a shared assignment move", kSource, 4, {3, 4}},
        {"deck 5 is beyond the deck count", kSource, 7, {}},
        {"nobody follows player 1", kSource, 1, {}},
        {"same player, local source", msg::kLocalSourceId, 3, {}},
        {"source 0 matches the fresh decks of no source", 0, 1, {}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.assign(1, 0x0A000001, 1);
        h.assign(2, kSource, 3);
        h.assign(3, kSource, 4);
        h.assign(4, kSource, 4);
        h.assign(5, kSource, 7);
        const bool accepted = h.time(c.player, 12.0, 120.0, 2, 300.0, 0.0, c.source);
        EXPECT_EQ(accepted, !c.decks.empty()) << c.what;
        for (int d = 1; d <= 6; ++d)
            EXPECT_EQ(h.state().deck_records[d - 1].position.load(), c.decks.contains(d) ? 12.0 : 0.0)
                << c.what << " deck " << d;
        if (!accepted) {
            EXPECT_TRUE(drain(h.network_rx).empty()) << c.what;
        }
    }
}

TEST(ProcessingIntake, TwoSendersWithTheSamePlayersFeedTheirOwnDecks) {
    constexpr std::uint32_t kOther = 0x7F000002;
    Harness h;
    h.assign(1, kSource, 1);
    h.assign(2, kSource, 2);
    h.assign(3, kOther, 1);
    h.assign(4, kOther, 2);
    for (std::uint8_t p = 1; p <= 2; ++p) {
        h.metadata(p, "A" + std::to_string(p));
        h.metadata(p, "B" + std::to_string(p), "Artist", "Album", kOther);
        h.time(p, 10.0 * p);
        h.time(p, 100.0 * p, 120.0, 1, 300.0, 0.0, kOther);
    }
    std::vector<dc::TrackMetadata> shown = only<dc::TrackMetadata>(drain(h.deck_rx));
    std::map<int, std::string> titles;
    for (const auto& t : shown) titles[t.deck] = t.title;
    EXPECT_EQ(titles, (std::map<int, std::string>{{1, "A1"}, {2, "A2"}, {3, "B1"}, {4, "B2"}}));
    const std::array<double, 4> positions{10.0, 20.0, 100.0, 200.0};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(h.state().deck_records[i].position.load(), positions[i]) << i;

    // A sender asking for its own player's waveform gets its own deck's; another peer the first deck's.
    h.clear();
    EXPECT_TRUE(h.feed({kOther, msg::yrp_event::WaveformRequest{1}}));
    EXPECT_TRUE(h.feed({0x0A000203, msg::yrp_event::WaveformRequest{1}}));
    EXPECT_EQ(only<nc::SendWaveformData>(drain(h.network_rx)),
              (std::vector<nc::SendWaveformData>{{nv::core::md5_hex("B1"), "127.0.0.2", 3650},
                                                 {nv::core::md5_hex("A1"), "10.0.2.3", 3650}}));

    // The mixer's faders move the decks of the mixer's sender.
    h.state().mixer_source_id = kOther;
    msg::yrp_event::Mixer m;
    m.upfader_a = 0.5;
    m.upfader_b = 1.0;
    ASSERT_TRUE(h.feed({kOther, m}));
    EXPECT_EQ(only<dc::UpfaderMoved>(drain(h.deck_rx)), (std::vector<dc::UpfaderMoved>{{0.5F, 3}, {1.0F, 4}}));
    EXPECT_EQ(only<nc::SetLiveTrackInfo>(drain(h.network_rx)), (std::vector<nc::SetLiveTrackInfo>{{{0, 0, 128, 255}}}));
}

TEST(ProcessingIntake, SixDecksOnceTheCountIsRaised) {
    Harness h;
    h.assign(5, kSource, 5);
    EXPECT_FALSE(h.time(5, 1.0));
    h.state().deck_count = 6;
    EXPECT_TRUE(h.time(5, 1.0));
}

TEST(ProcessingIntake, TimeGoesToTrackLogAndTcnetOnlyWhileEnabled) {
    Harness h;
    h.assign(1, kSource, 1);
    h.time(1, 10.0, 0.0, 3, 200.0, 20.0);
    EXPECT_TRUE(drain(h.track_log_rx).empty());
    EXPECT_TRUE(drain(h.tcnet_rx).empty());

    h.ctx.network.track_logging->store(true);
    h.ctx.network.tcnet_running->store(true);
    h.time(1, 10.5, 128.0, 4, 200.0, 21.0);
    const auto& r = h.state().deck_records[0];
    EXPECT_EQ(r.position2.load(), 21.0);
    EXPECT_EQ(r.bpm.load(), 128.0);
    EXPECT_EQ(r.length.load(), 200.0);
    EXPECT_EQ(r.beat.load(), 4);
    EXPECT_EQ(drain(h.track_log_rx),
              (std::vector<msg::TrackLogMessage>{msg::track_log::Position{10.5, 200.0, 128.0, 1.0, 1, 4, true}}));
    EXPECT_EQ(drain(h.tcnet_rx),
              (std::vector<msg::TcnetUpdate>{msg::tcnet_update::Time{1, 10.5, 200.0, 128.0, 1.0, 4, true}}));
}

// A full ring refuses the newest update; the count is logged here, off the real-time thread.
TEST(ProcessingIntake, AFullTcnetRingRefusesTheNewestAndLogsTheCount) {
    nv::log::ScopedCapture logs;
    Harness h;
    h.ctx.network.tcnet = h.tcnet_rx = std::make_shared<nv::async::PolledRing<msg::TcnetUpdate>>(1);
    h.assign(1, kSource, 1);
    h.ctx.network.tcnet_running->store(true);
    h.time(1, 10.0, 128.0, 1, 200.0, 20.0);
    h.time(1, 10.5, 128.0, 2, 200.0, 21.0);
    EXPECT_EQ(only<msg::tcnet_update::Time>(drain(h.tcnet_rx)).at(0).position, 10.0);
    EXPECT_TRUE(logs.contains(nv::log::Level::Warn, "Dropped 1 TCNet updates: the TCNet master fell behind"));
}

TEST(ProcessingIntake, RepeatedMetadataIsNotANewTrack) {
    Harness h;
    h.assign(2, kSource, 2);
    h.ctx.network.track_logging->store(true);
    h.ctx.network.tcnet_running->store(true);
    h.metadata(2, "Song", "Band", "LP");
    h.metadata(2, "Song", "Band", "LP");
    h.metadata(2, "Song", "Other band", "LP");  // a new track with the same title

    const auto net = drain(h.network_rx);
    EXPECT_EQ(only<nc::SendOsc>(net).front(), (nc::SendOsc{{"/nembra/meta/2", {"Song", "Band", "LP"}}}));
    EXPECT_EQ(only<nc::SendOsc>(net).size(), 3u);
    const auto titles = only<nc::SetDeckTitles>(net);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].titles, (std::vector<std::string>{"", "Song", "", "", "", ""}));

    const auto decks = drain(h.deck_rx);
    EXPECT_EQ(only<dc::TrackMetadata>(decks).size(), 3u);
    // Only a new title clears the loop display; a new artist or album is a new track but not a new loop.
    EXPECT_EQ(only<dc::DeckLoop>(decks), (std::vector<dc::DeckLoop>{{std::nullopt, std::nullopt, 0.0, 0.0, 2}}));
    const auto metas = only_scripts<msg::script_event::Meta>(drain(h.script_rx));
    EXPECT_EQ(metas, (std::vector<msg::script_event::Meta>{{"Song", "Band", "LP"}, {"Song", "Other band", "LP"}}));
    EXPECT_EQ(drain(h.track_log_rx).size(), 3u);
    EXPECT_EQ(drain(h.tcnet_rx).size(), 2u);
    EXPECT_EQ(h.state().deck_titles[1].read(), "Song");
    EXPECT_EQ(h.state().titles_changed[0].load(), 1);
}

TEST(ProcessingIntake, OnlyANewTitleForgetsTheLoop) {
    struct Case {
        const char* what;
        const char* title;
        const char* artist;
        const char* album;
        bool cleared;
    };
    const Case cases[] = {
        {"same track", "Song", "Band", "LP", false},
        {"other artist", "Song", "Other band", "LP", false},
        {"other album", "Song", "Band", "Remixes", false},
        {"other title", "Song (edit)", "Band", "LP", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.assign(1, kSource, 1);
        h.metadata(1, "Song", "Band", "LP");
        h.time(1, 10.0);
        ASSERT_TRUE(h.feed({kSource, msg::yrp_event::DeckEvent{1, "loop_enter", {8.0, 12.0}}}));
        h.clear();
        h.metadata(1, c.title, c.artist, c.album);
        const auto clears = only<dc::DeckLoop>(drain(h.deck_rx));
        EXPECT_EQ(clears.size(), c.cleared ? 1u : 0u);
        // A jump back by one loop length shows the loop again only while it is still known.
        h.time(1, 11.9);
        h.time(1, 8.0);
        EXPECT_EQ(only<dc::DeckLoop>(drain(h.deck_rx)).size(), c.cleared ? 0u : 1u);
    }
}

TEST(ProcessingIntake, MixerFromTheMixerSourceOnly) {
    Harness h;
    msg::yrp_event::Mixer m;
    m.upfader_a = 0.5;
    m.upfader_e = 0.7;  // no deck plays player 5
    m.crossfader = 0.25;
    EXPECT_FALSE(h.feed({kSource, m}));  // no mixer source chosen
    h.state().mixer_source_id = kSource;
    EXPECT_FALSE(h.feed({msg::kLocalSourceId, m}));
    ASSERT_TRUE(h.feed({kSource, m}));

    auto net = drain(h.network_rx);
    EXPECT_EQ(only<nc::SendOsc>(net).front(),
              (nc::SendOsc{{"/nembra/control", {0.5F, 0.0F, 0.0F, 0.0F, 0.25F, 0.7F, 0.0F}}}));
    EXPECT_EQ(only<nc::SetLiveTrackInfo>(net), (std::vector<nc::SetLiveTrackInfo>{{{128, 0, 0, 0}}}));
    EXPECT_EQ(drain(h.deck_rx), (std::vector<msg::DeckCommand>{dc::CrossfaderMoved{0.25F}, dc::UpfaderMoved{0.5F, 1}}));

    // Same values again: fader 5 was never stored, but no deck plays it, so still nothing.
    h.feed({kSource, m});
    EXPECT_TRUE(only<nc::SetLiveTrackInfo>(drain(h.network_rx)).empty());
    EXPECT_TRUE(drain(h.deck_rx).empty());

    // Deck 4 now follows player 5: the old fader-5 value finally differs and is reported.
    h.assign(4, kSource, 5);
    m.upfader_e = 1.4;
    h.feed({kSource, m});
    EXPECT_EQ(drain(h.deck_rx), (std::vector<msg::DeckCommand>{dc::UpfaderMoved{1.4F, 4}}));
    EXPECT_EQ(only<nc::SetLiveTrackInfo>(drain(h.network_rx)), (std::vector<nc::SetLiveTrackInfo>{{{128, 0, 0, 255}}}));
}

TEST(ProcessingIntake, LoopEventsTable) {
    struct Case {
        const char* name;
        std::vector<double> values;
        dc::DeckLoop sent;
        bool wraps;  // a later jump back of one loop length shows the loop again
    };
    const std::vector<Case> cases = {
        {"loop_enter", {8.0, 12.0, 99.0}, {std::nullopt, std::pair{8.0, 12.0}, 10.0, 120.0, 1}, true},
        {"loop_enter", {8.0, 8.0}, {std::nullopt, std::pair{8.0, 8.0}, 10.0, 120.0, 1}, false},
        {"loop_enter", {2.0}, {2.0, std::nullopt, 10.0, 120.0, 1}, true},  // 2 beats at 120 bpm = 1 s
        {"loop_enter", {}, {std::nullopt, std::nullopt, 10.0, 120.0, 1}, false},
        {"loop_exit", {8.0, 12.0}, {std::nullopt, std::nullopt, 10.0, 120.0, 1}, false},
    };
    for (const auto& c : cases) {
        Harness h;
        h.assign(1, kSource, 1);
        h.time(1, 10.0);
        h.clear();
        EXPECT_TRUE(h.feed({kSource, msg::yrp_event::DeckEvent{1, c.name, c.values}}));
        EXPECT_EQ(drain(h.deck_rx), std::vector<msg::DeckCommand>{c.sent}) << c.name << " " << c.values.size();
        const double length = c.values.size() == 1 ? 1.0 : 4.0;
        h.time(1, 10.0 + 0.8 * length);
        h.time(1, 10.0 + 0.9 * length + 0.1);
        h.time(1, 10.0 + 0.1);  // jumped back by about one loop
        const auto loops = only<dc::DeckLoop>(drain(h.deck_rx));
        ASSERT_EQ(loops.size(), c.wraps ? 1u : 0u) << c.name << " " << c.values.size();
        if (c.wraps) {
            EXPECT_FALSE(loops[0].beats);
            const double last_step = 0.1 * length + 0.1;
            EXPECT_NEAR(loops[0].range->first, 10.1 - 0.5 * last_step, 1e-9);  // position less half the last step
            EXPECT_NEAR(loops[0].range->second - loops[0].range->first, length, 1e-9);
        }
    }
}

TEST(ProcessingIntake, DeckEventsOfNoViewerDeckAreLogged) {
    nv::log::ScopedCapture capture;
    Harness h;
    EXPECT_FALSE(h.feed({kSource, msg::yrp_event::DeckEvent{3, "loop_enter", {}}}));
    EXPECT_TRUE(capture.contains(
        nv::log::Level::Info, "Deck event loop_enter for source deck 3 ignored: no viewer deck has that id + source"));
    // Any host can send these at will: a few lines per interval, then one with the count held back.
    for (int i = 0; i < 1000; ++i) h.feed({kSource, msg::yrp_event::DeckEvent{3, "loop_enter", {}}});
    EXPECT_EQ(capture.events().size(), 5u);
    h.clock.advance(std::chrono::seconds(10));
    h.feed({kSource, msg::yrp_event::DeckEvent{3, "loop_enter", {}}});
    EXPECT_TRUE(capture.contains(nv::log::Level::Info, "id + source (996 similar lines suppressed)"));
    h.assign(1, kSource, 3);
    EXPECT_FALSE(h.feed({kSource, msg::yrp_event::DeckEvent{3, "hotcue", {1.0}}}));
    EXPECT_TRUE(drain(h.deck_rx).empty());
}

TEST(ProcessingIntake, PassThroughEvents) {
    Harness h;
    h.feed({kSource, msg::yrp_event::WaveformReady{"aa"}});
    h.feed({kSource, msg::yrp_event::BeatgridReady{"bb"}});
    h.feed({kSource, msg::yrp_event::CuesReady{"cc"}});
    h.feed({kSource, msg::yrp_event::SourceSeen{"192.168.1.5"}});
    h.feed({msg::kLocalSourceId, msg::yrp_event::SourceSeen{"Local"}});
    h.feed({kSource, msg::yrp_event::SourceSeen{"192.168.1.5"}});
    h.feed({kSource, msg::yrp_event::Chat{{1, 2, 3}}});
    const std::vector<std::string> both = {"192.168.1.5", "Local"};
    EXPECT_EQ(drain(h.deck_rx),
              (std::vector<msg::DeckCommand>{dc::WaveformReady{"aa"}, dc::BeatgridReady{"bb"}, dc::CuesReady{"cc"},
                                             dc::KnownSources{{"192.168.1.5"}}, dc::KnownSources{both},
                                             dc::KnownSources{both}, dc::ChatReceived{{1, 2, 3}, kSource}}));
}

// A chat flood is cut before the UI thread: so many datagrams a second from each source, so
// many from all together; the next second takes them again.
TEST(ProcessingIntake, ChatFloodsAreCutPerSourceAndInAll) {
    nv::log::ScopedCapture logs;
    Harness h;
    auto chats = [&](std::uint32_t source, int n) {
        for (int i = 0; i < n; ++i) h.feed({source, msg::yrp_event::Chat{{1, 2, 3}}});
        std::size_t forwarded = 0;
        for (const auto& c : drain(h.deck_rx)) forwarded += std::holds_alternative<dc::ChatReceived>(c) ? 1 : 0;
        return forwarded;
    };
    EXPECT_EQ(chats(kSource, 200), kChatDatagramsPerSource);
    EXPECT_EQ(chats(0, 60), kChatDatagramsPerSource);  // the web viewers
    std::size_t others = 0;
    for (std::uint32_t source = 1; source <= 20; ++source) others += chats(0x0A000000 + source, 40);
    EXPECT_EQ(others, kChatDatagramsPerSecond - 2 * kChatDatagramsPerSource);
    h.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(chats(kSource, 1), 1u);
    std::size_t dropped = 0;
    for (const auto& e : logs.events()) dropped += e.message.starts_with("Chat from ") ? 1 : 0;
    EXPECT_LE(dropped, 1u);  // one line every 10 s, whatever the flood
}

TEST(ProcessingIntake, WaveformRequestsMatchByPlayerOnly) {
    Harness h;
    h.assign(2, msg::kLocalSourceId, 2);
    EXPECT_TRUE(h.feed({kSource, msg::yrp_event::WaveformRequest{2}}));  // no metadata yet: nothing to send
    EXPECT_TRUE(only<nc::SendWaveformData>(drain(h.network_rx)).empty());
    h.metadata(2, "Song", "A", "B", msg::kLocalSourceId);
    h.clear();
    EXPECT_TRUE(h.feed({0x0A000203, msg::yrp_event::WaveformRequest{2}}));
    EXPECT_FALSE(h.feed({0x0A000203, msg::yrp_event::WaveformRequest{6}}));
    EXPECT_EQ(only<nc::SendWaveformData>(drain(h.network_rx)),
              (std::vector<nc::SendWaveformData>{{nv::core::md5_hex("Song"), "10.0.2.3", 3650}}));
}
