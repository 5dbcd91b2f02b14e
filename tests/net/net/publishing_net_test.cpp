// Deck events routed to the web viewers and the relay by mode.
#include <gtest/gtest.h>

#include "net/net/harness.h"

namespace nv::net::test {
namespace {

msg::cmd::PublishDeck deck(std::uint8_t n) { return msg::cmd::PublishDeck{n, 1, 2, 3, 4, 25.0f, 10.0, 20.0, "T", "A"}; }

TEST(Publishing, RoutesEachKindByMode) {
    Harness h;
    // Nothing runs: cells are set, nothing is queued anywhere.
    h.send(msg::cmd::PublishMode{1});
    h.send(msg::cmd::StartWebServer{8080});
    h.send(msg::cmd::StartAmbrel{false});
    h.flush();
    EXPECT_EQ(h.recorder->webviewer_mode->load(), 1);  // the server reads the stored mode

    h.send(msg::cmd::PublishTimecode{1, 2, 3, 4, 29.97});
    h.send(msg::cmd::PublishChat{{9, 9}});
    h.send(deck(1));                     // Deck Grid: web only, relay mode is 0
    h.send(msg::cmd::PublishMode{1});    // unchanged: nothing
    h.send(msg::cmd::PublishMode{0});    // web only
    h.send(deck(2));                     // Big Display and relay 0: dropped
    h.send(msg::cmd::SetAmbrelMode{1});  // relay only
    h.send(msg::cmd::SetAmbrelMode{1});  // unchanged
    h.send(deck(3));                     // relay only
    h.send(msg::cmd::PublishTrack{"t", "a", 1.0, 2.0});
    h.send(msg::cmd::PublishCue{true, 5, "cue"});
    h.flush();

    const msg::WebEvent tc = msg::web::Timecode{1, 2, 3, 4, 29.97f};
    const msg::WebEvent track = msg::web::Track{"t", "a", 1.0, 2.0};
    const msg::WebEvent cue = msg::web::Cue{true, 5, "cue"};
    auto d = [](std::uint8_t n) -> msg::WebEvent { return msg::web::Deck{n, 1, 2, 3, 4, 25.0f, 10.0, 20.0, "T", "A"}; };
    EXPECT_EQ(h.take_web_events(),
              (std::vector<msg::WebEvent>{tc, msg::web::Chat{{9, 9}}, d(1), msg::web::Mode{0}, track, cue}));
    EXPECT_EQ(h.take_relay_events(), (std::vector<msg::WebEvent>{tc, msg::web::Mode{1}, d(3), track, cue}));
}

TEST(Publishing, ChatWithOnlyTheRelayRunningReachesNoOne) {
    Harness h;
    h.send(msg::cmd::StartAmbrel{false});
    h.send(msg::cmd::PublishChat{{1}});
    h.send(msg::cmd::PublishTimecode{});
    h.flush();
    EXPECT_EQ(h.take_relay_events().size(), 1u);
}

TEST(Publishing, RelayKeepsTheFirst256AndDropsTheRest) {
    Harness h;
    h.send(msg::cmd::StartAmbrel{false});
    for (std::uint32_t i = 0; i < 300; ++i) h.send(msg::cmd::PublishCue{false, i, "c"});
    h.flush();
    auto events = h.take_relay_events();
    ASSERT_EQ(events.size(), msg::kRelayEventCapacity);
    EXPECT_EQ(std::get<msg::web::Cue>(events.back()).time, 255u);
    // Room again once the client has read.
    h.send(msg::cmd::PublishCue{false, 999, "c"});
    h.flush();
    events = h.take_relay_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<msg::web::Cue>(events[0]).time, 999u);
}

TEST(Publishing, DeckTitlesWakeReadersOnlyOnChangeLevelsAlways) {
    Harness h;
    h.send(msg::cmd::StartAmbrel{false});
    h.flush();
    auto titles = h.recorder->deck_titles;
    auto levels = h.recorder->on_air_levels;
    const std::vector<std::string> six{"a", "b", "", "", "", ""};
    h.send(msg::cmd::SetDeckTitles{six});
    h.flush();
    const auto v1 = titles->version();
    EXPECT_EQ(titles->read().first, six);
    h.send(msg::cmd::SetDeckTitles{six});
    h.flush();
    EXPECT_EQ(titles->version(), v1);
    auto changed = six;
    changed[1] = "B";
    h.send(msg::cmd::SetDeckTitles{changed});
    h.send(msg::cmd::SetDeckTitles{{"a"}});  // shorter list is a change too
    h.flush();
    EXPECT_EQ(titles->version(), v1 + 2);

    EXPECT_FALSE(levels->read().first.has_value());
    h.send(msg::cmd::SetLiveTrackInfo{{255, 0}});
    h.send(msg::cmd::SetLiveTrackInfo{{255, 0}});
    h.flush();
    EXPECT_EQ(levels->version(), 2u);
    EXPECT_EQ(levels->read().first, (std::vector<std::uint8_t>{255, 0}));
}

}  // namespace
}  // namespace nv::net::test
