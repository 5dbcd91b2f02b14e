// A deck that starts following a player which is already playing shows that player's last track
// at the next processing step, without waiting for the player to announce it again.
#include "deck/track_memory.h"

#include <gtest/gtest.h>

#include "core/hash.h"
#include "harness.h"

namespace msg = nv::msg;

using namespace nv::deck;
using namespace nv::deck::testing;
using namespace std::chrono_literals;
namespace dc = nv::msg::deck_command;
namespace nc = nv::msg::cmd;

namespace {

constexpr std::uint32_t kOther = 0xC0A80106;  // 192.168.1.6, a second sender

msg::yrp_event::Metadata track(std::uint8_t player, std::string title) {
    return msg::yrp_event::Metadata{player, std::move(title), "Artist", "Album", "/music/x.mp3"};
}

std::vector<dc::TrackMetadata> shown(Harness& h) { return only<dc::TrackMetadata>(drain(h.deck_rx)); }

}  // namespace

TEST(TrackMemory, ADeckTakingAPlayingPlayerShowsItsTrackAtTheNextStep) {
    // Deck 2 follows the first sender's player 1 while the second sender's players announce their
    // tracks; then deck 2's assignment changes and an event that carries no track arrives.
    struct Case {
        const char* what;
        void (*change)(Harness&);
        msg::YrpEvent next;
        const char* title;  // shown on deck 2; nullptr: nothing shown
    };
    const auto time_of = [](std::uint32_t source, std::uint8_t player) {
        msg::yrp_event::Time t;
        t.player = player;
        t.position = 5.0;
        t.bpm = 120.0;
        return msg::YrpEvent{source, t};
    };
    const Case cases[] = {
        {"its source picked", [](Harness& h) { h.state().deck_records[1].pair.set_sender(kOther); }, time_of(kOther, 1),
         "Other 1"},
        {"its source and player picked", [](Harness& h) { h.assign(2, kOther, 3); }, time_of(kOther, 3), "Other 3"},
        {"the next event belongs to no deck", [](Harness& h) { h.state().deck_records[1].pair.set_sender(kOther); },
         time_of(0x0A000009, 1), "Other 1"},
        {"the next event is a source announcement", [](Harness& h) { h.assign(2, kOther, 2); },
         msg::YrpEvent{0x0A000009, msg::yrp_event::SourceSeen{"10.0.0.9"}}, "Other 2"},
        {"a player that announced nothing", [](Harness& h) { h.assign(2, kOther, 4); }, time_of(kOther, 4), nullptr},
        {"deck 1 already follows it: deck 2 shows its track too",
         [](Harness& h) {
             h.assign(1, kOther, 1);
             h.time(1, 1.0, 120.0, 1, 300.0, 0.0, kOther);
             drain(h.deck_rx);
             h.state().deck_records[1].pair.set_sender(kOther);
         },
         time_of(kOther, 1), "Other 1"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.assign(2, kSource, 1);
        h.metadata(1, "First 1");
        for (std::uint8_t p = 1; p <= 3; ++p)
            EXPECT_FALSE(h.metadata(p, "Other " + std::to_string(p), "Artist", "Album", kOther));
        drain(h.deck_rx);
        ASSERT_EQ(h.state().deck_titles[1].read(), "First 1");

        c.change(h);
        const bool stepped = h.feed(c.next);
        const auto metas = shown(h);
        if (!c.title) {
            EXPECT_TRUE(metas.empty()) << c.what;
            EXPECT_EQ(h.state().deck_titles[1].read(), "First 1") << c.what;
            continue;
        }
        EXPECT_TRUE(stepped) << c.what;
        EXPECT_EQ(metas, (std::vector<dc::TrackMetadata>{{c.title, "Artist", "Album", 2}})) << c.what;
        EXPECT_EQ(h.state().deck_titles[1].read(), c.title) << c.what;
        EXPECT_EQ(h.state().titles_changed[0].load(), 1) << c.what;
    }
}

TEST(TrackMemory, ChangedAssignmentsShowTheLatestTrackOfTheirPlayer) {
    Harness h;
    h.assign(1, kSource, 1);
    h.assign(2, kSource, 2);
    h.metadata(1, "A");
    h.metadata(2, "B");
    h.metadata(1, "A2");  // player 1 loads another track while deck 1 follows it
    h.metadata(5, "E");   // no deck follows player 5 yet
    drain(h.deck_rx);

    // Decks 1 and 2 swap players, as a player pick of one deck does.
    h.assign(1, kSource, 2);
    h.assign(2, kSource, 1);
    h.time(1, 3.0);
    auto metas = shown(h);
    EXPECT_EQ(metas, (std::vector<dc::TrackMetadata>{{"B", "Artist", "Album", 1}, {"A2", "Artist", "Album", 2}}));
    EXPECT_EQ(h.state().deck_titles[0].read(), "B");
    EXPECT_EQ(h.state().deck_titles[1].read(), "A2");
    // The deck's waveform is asked from the deck that now plays the player.
    h.feed(msg::YrpEvent{kSource, msg::yrp_event::WaveformRequest{2}});
    const auto net = drain(h.network_rx);
    ASSERT_EQ(only<nc::SendWaveformData>(net).size(), 1u);
    EXPECT_EQ(only<nc::SendWaveformData>(net)[0].hash, nv::core::md5_hex("B"));

    // Deck 5 follows player 5 from the start; raising the deck count brings it in.
    h.assign(5, kSource, 5);
    h.time(1, 3.1);
    EXPECT_TRUE(shown(h).empty());
    h.state().deck_count = 6;
    h.time(1, 3.2);
    EXPECT_EQ(shown(h), (std::vector<dc::TrackMetadata>{{"E", "Artist", "Album", 5}}));

    // Deck 3 bound to the pair deck 1 follows shows its track at once, and both take its positions.
    h.assign(3, kSource, 2);
    h.time(1, 3.3);
    EXPECT_EQ(shown(h), (std::vector<dc::TrackMetadata>{{"B", "Artist", "Album", 3}}));
    h.time(2, 42.0);
    EXPECT_EQ(h.state().deck_records[0].position.load(), 42.0);
    EXPECT_EQ(h.state().deck_records[2].position.load(), 42.0);
    h.assign(1, kSource, 9);
    h.time(1, 3.4);
    EXPECT_TRUE(shown(h).empty());

    // Nothing changed: a step shows nothing again.
    h.time(1, 3.5);
    EXPECT_TRUE(shown(h).empty());
}

TEST(TrackMemory, ASourceSilentForHalfAMinuteIsForgotten) {
    Harness h;
    h.assign(2, kSource, 1);
    h.metadata(1, "Old", "Artist", "Album", kOther);
    h.metadata(2, "Kept", "Artist", "Album", kOther);
    for (int i = 0; i < 5; ++i) {  // its positions keep it remembered
        h.clock.advance(20s);
        h.time(2, 1.0 + i, 120.0, 1, 300.0, 0.0, kOther);
    }
    h.state().deck_records[1].pair.set_sender(kOther);
    h.time(1, 1.0);
    EXPECT_EQ(shown(h), (std::vector<dc::TrackMetadata>{{"Old", "Artist", "Album", 2}}));

    h.assign(2, kSource, 1);
    h.time(1, 1.0);
    h.clock.advance(TrackMemory::kSilence);
    h.assign(2, kOther, 2);
    h.time(1, 1.0);
    EXPECT_TRUE(shown(h).empty());
    // Back after the silence it starts afresh: only what it announces from now on is remembered.
    h.metadata(3, "New", "Artist", "Album", kOther);
    h.assign(3, kOther, 3);
    h.assign(2, kOther, 2);
    h.time(1, 1.0);
    EXPECT_EQ(shown(h), (std::vector<dc::TrackMetadata>{{"New", "Artist", "Album", 3}}));
}

TEST(TrackMemory, ASourceBackWithATrackLoadForgetsItsOtherPlayers) {
    // Its first word after the silence is a track load of one player: the others' tracks are not
    // known any more, the new one is.
    Harness h;
    h.metadata(1, "Old 1", "Artist", "Album", kOther);
    h.metadata(2, "Old 2", "Artist", "Album", kOther);
    h.clock.advance(TrackMemory::kSilence);
    h.metadata(3, "New 3", "Artist", "Album", kOther);
    drain(h.deck_rx);
    h.assign(1, kOther, 1);
    h.assign(2, kOther, 2);
    h.assign(3, kOther, 3);
    h.time(3, 1.0, 120.0, 1, 300.0, 0.0, kOther);
    EXPECT_EQ(shown(h), (std::vector<dc::TrackMetadata>{{"New 3", "Artist", "Album", 3}}));
    EXPECT_EQ(h.state().deck_titles[0].read(), "");
    EXPECT_EQ(h.state().deck_titles[1].read(), "");
}

TEST(TrackMemory, BoundedBySourcesTimesPlayers) {
    // Every source announces every player beyond the bound; the oldest are the ones let go.
    struct Case {
        std::size_t sources;
        std::size_t players;
    };
    const Case cases[] = {{1, 1},
                          {TrackMemory::kSources, TrackMemory::kPlayersPerSource},
                          {TrackMemory::kSources + 5, TrackMemory::kPlayersPerSource + 4},
                          {200, 255}};
    for (const auto& c : cases) {
        TrackMemory memory;
        nv::core::ManualClock clock;
        for (std::size_t s = 0; s < c.sources; ++s) {
            for (std::size_t p = 1; p <= c.players; ++p) {
                const auto player = static_cast<std::uint8_t>(p);
                memory.remember(static_cast<std::uint32_t>(s + 1),
                                track(player, std::to_string(s) + "/" + std::to_string(p)), clock.now());
            }
            clock.advance(1ms);
        }
        const std::size_t kept_sources = std::min(c.sources, TrackMemory::kSources);
        const std::size_t kept_players = std::min(c.players, TrackMemory::kPlayersPerSource);
        EXPECT_EQ(memory.source_count(), kept_sources) << c.sources << "x" << c.players;
        EXPECT_EQ(memory.track_count(), kept_sources * kept_players) << c.sources << "x" << c.players;
        for (std::size_t s = 0; s < c.sources; ++s)
            for (std::size_t p = 1; p <= c.players; ++p) {
                const bool kept = s >= c.sources - kept_sources && p > c.players - kept_players;
                const auto found =
                    memory.find(static_cast<std::uint32_t>(s + 1), static_cast<std::uint8_t>(p), clock.now());
                EXPECT_EQ(found.has_value(), kept) << c.sources << "x" << c.players << ": " << s << "/" << p;
                if (found) {
                    EXPECT_EQ(found->title, std::to_string(s) + "/" + std::to_string(p));
                }
            }
    }
    // A source that keeps speaking is kept over one that spoke earlier but fell silent.
    TrackMemory memory;
    nv::core::ManualClock clock;
    memory.remember(1, track(1, "speaks"), clock.now());
    for (std::uint32_t s = 2; s <= TrackMemory::kSources + 1; ++s) {
        clock.advance(1ms);
        memory.remember(s, track(1, "new"), clock.now());
        EXPECT_TRUE(memory.heard(1, clock.now()));
    }
    EXPECT_TRUE(memory.find(1, 1, clock.now()));
    EXPECT_FALSE(memory.find(2, 1, clock.now()));
}

TEST(TrackMemory, EveryPlayersReportsTellWhenItWasLastHeardButTheSendersOtherDatagramsDoNot) {
    Harness h;
    constexpr std::int64_t kStart = 1'767'042'250;
    h.clock.set_system(std::chrono::system_clock::time_point(std::chrono::seconds(kStart)));
    const auto last = [&](std::uint32_t sender, std::uint8_t player) {
        return h.state().heard_pairs.last({sender, player}, kStart + 10);
    };
    h.time(1, 1.0);
    h.time(2, 1.0);
    EXPECT_EQ(last(kSource, 1), kStart);
    h.clock.advance(2500ms);
    // Player 1 stops while its sender plays on with player 2.
    h.time(2, 3.5);
    h.metadata(3, "Any", "Artist", "Album", kOther);  // no deck follows it: still heard
    h.feed(msg::YrpEvent{kSource, msg::yrp_event::DeckEvent{4, "loop_enter", {}}});
    h.feed(msg::YrpEvent{kSource, msg::yrp_event::WaveformRequest{5}});
    h.feed(msg::YrpEvent{kSource, msg::yrp_event::Mixer{}});
    h.feed(msg::YrpEvent{0x0A000009, msg::yrp_event::Chat{{1, 2, 3}}});
    EXPECT_EQ(last(kSource, 1), kStart);
    EXPECT_EQ(last(kSource, 2), kStart + 2);
    EXPECT_EQ(last(kOther, 3), kStart + 2);
    EXPECT_EQ(last(kSource, 4), kStart + 2);
    EXPECT_EQ(last(kSource, 5), std::nullopt) << "a request names a player it does not speak for";
    EXPECT_EQ(last(kSource, 0), std::nullopt) << "the mixer is no player";
    EXPECT_EQ(last(0x0A000009, 0), std::nullopt);
}
