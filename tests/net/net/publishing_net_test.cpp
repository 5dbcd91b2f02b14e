// Deck events routed to the web viewers and the relay by mode.
#include <gtest/gtest.h>

#include "net/net/harness.h"

namespace nv::net::test {
namespace {

cmd::PublishDeck deck(std::uint8_t n) { return cmd::PublishDeck{n, 1, 2, 3, 4, 25.0f, 10.0, 20.0, "T", "A"}; }

TEST(Publishing, RoutesEachKindByMode) {
    Harness h;
    // Nothing runs: cells are set, nothing is queued anywhere.
    h.send(cmd::PublishMode{1});
    h.send(cmd::StartWebServer{8080});
    h.send(cmd::StartAmbrel{false});
    h.flush();
    EXPECT_EQ(h.recorder->webviewer_mode->load(), 1);  // the server reads the stored mode

    h.send(cmd::PublishTimecode{1, 2, 3, 4, 29.97});
    h.send(cmd::PublishChat{{9, 9}});
    h.send(deck(1));                // Deck Grid: web only, relay mode is 0
    h.send(cmd::PublishMode{1});    // unchanged: nothing
    h.send(cmd::PublishMode{0});    // web only
    h.send(deck(2));                // Big Display and relay 0: dropped
    h.send(cmd::SetAmbrelMode{1});  // relay only
    h.send(cmd::SetAmbrelMode{1});  // unchanged
    h.send(deck(3));                // relay only
    h.send(cmd::PublishTrack{"t", "a", 1.0, 2.0});
    h.send(cmd::PublishCue{true, 5, "cue"});
    h.flush();

    const WebEvent tc = web::Timecode{1, 2, 3, 4, 29.97f};
    const WebEvent track = web::Track{"t", "a", 1.0, 2.0};
    const WebEvent cue = web::Cue{true, 5, "cue"};
    auto d = [](std::uint8_t n) -> WebEvent { return web::Deck{n, 1, 2, 3, 4, 25.0f, 10.0, 20.0, "T", "A"}; };
    EXPECT_EQ(h.take_web_events(), (std::vector<WebEvent>{tc, web::Chat{{9, 9}}, d(1), web::Mode{0}, track, cue}));
    EXPECT_EQ(h.take_relay_events(), (std::vector<WebEvent>{tc, web::Mode{1}, d(3), track, cue}));
}

TEST(Publishing, ChatWithOnlyTheRelayRunningReachesNoOne) {
    Harness h;
    h.send(cmd::StartAmbrel{false});
    h.send(cmd::PublishChat{{1}});
    h.send(cmd::PublishTimecode{});
    h.flush();
    EXPECT_EQ(h.take_relay_events().size(), 1u);
}

TEST(Publishing, RelayKeepsTheFirst256AndDropsTheRest) {
    Harness h;
    h.send(cmd::StartAmbrel{false});
    for (std::uint32_t i = 0; i < 300; ++i) h.send(cmd::PublishCue{false, i, "c"});
    h.flush();
    auto events = h.take_relay_events();
    ASSERT_EQ(events.size(), kRelayEventCapacity);
    EXPECT_EQ(std::get<web::Cue>(events.back()).time, 255u);
    // Room again once the client has read.
    h.send(cmd::PublishCue{false, 999, "c"});
    h.flush();
    events = h.take_relay_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<web::Cue>(events[0]).time, 999u);
}

TEST(Publishing, DeckTitlesWakeReadersOnlyOnChangeLevelsAlways) {
    Harness h;
    h.send(cmd::StartAmbrel{false});
    h.flush();
    auto titles = h.recorder->deck_titles;
    auto levels = h.recorder->on_air_levels;
    const std::vector<std::string> six{"a", "b", "", "", "", ""};
    h.send(cmd::SetDeckTitles{six});
    h.flush();
    const auto v1 = titles->version();
    EXPECT_EQ(titles->read().first, six);
    h.send(cmd::SetDeckTitles{six});
    h.flush();
    EXPECT_EQ(titles->version(), v1);
    auto changed = six;
    changed[1] = "B";
    h.send(cmd::SetDeckTitles{changed});
    h.send(cmd::SetDeckTitles{{"a"}});  // shorter list is a change too
    h.flush();
    EXPECT_EQ(titles->version(), v1 + 2);

    EXPECT_FALSE(levels->read().first.has_value());
    h.send(cmd::SetLiveTrackInfo{{255, 0}});
    h.send(cmd::SetLiveTrackInfo{{255, 0}});
    h.flush();
    EXPECT_EQ(levels->version(), 2u);
    EXPECT_EQ(levels->read().first, (std::vector<std::uint8_t>{255, 0}));
}

}  // namespace
}  // namespace nv::net::test
