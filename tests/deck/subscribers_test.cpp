#include "deck/subscribers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>

#include "core/log.h"
#include "deck/quiet_deck.h"
#include "harness.h"

namespace msg = nv::msg;

using namespace nv::deck;
using nv::deck::testing::drain;
using nv::deck::testing::MemoryCueList;
using nv::deck::testing::only_scripts;

namespace {

struct RecordingUi final : UiPort {
    std::vector<double> live_decks;
    std::vector<bool> on_air;
    std::vector<std::pair<std::uint32_t, std::string>> cues_added;
    std::vector<std::pair<std::vector<std::string>, double>> setlists;
    bool fail = false;

    std::expected<void, std::string> result() {
        if (fail) return std::unexpected(std::string("event loop closed"));
        return {};
    }
    std::expected<void, std::string> post_live_deck(double v) override {
        live_decks.push_back(v);
        return result();
    }
    std::expected<void, std::string> post_on_air(bool on) override {
        on_air.push_back(on);
        return result();
    }
    std::expected<void, std::string> post_cue_added(std::uint32_t deck, std::string title, msg::CueEntry) override {
        cues_added.emplace_back(deck, std::move(title));
        return result();
    }
    std::expected<void, std::string> post_setlist(std::vector<std::string> titles, std::vector<double> starts,
                                                  double rate) override {
        for (double s : starts) EXPECT_EQ(s, 0.0);
        setlists.emplace_back(std::move(titles), rate);
        return result();
    }
};

struct MemorySetlist final : SetlistPort {
    SetlistSnapshot list;
    SetlistSnapshot add_track(const std::string& title, double start) override {
        list.titles.push_back(title);
        list.start_times.push_back(start);
        return list;
    }
};

struct Subscribers : ::testing::Test {
    Subscribers() {
        auto scripts = nv::core::make_channel<msg::ScriptEvent>();
        auto decks = nv::core::make_channel<msg::DeckCommand>();
        script_rx = std::move(scripts.receiver);
        deck_rx = std::move(decks.receiver);
        ctx.state = std::make_shared<SharedDeckState>();
        ctx.network_live_deck = std::make_shared<std::atomic<std::uint8_t>>(0);
        ctx.scripts = std::move(scripts.sender);
        ctx.deck_commands = std::move(decks.sender);
        ctx.cues = cues;
        ctx.setlist = setlist;
        ctx.ui = ui;
    }
    SharedDeckState& state() { return *ctx.state; }

    std::shared_ptr<MemoryCueList> cues = std::make_shared<MemoryCueList>();
    std::shared_ptr<MemorySetlist> setlist = std::make_shared<MemorySetlist>();
    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
    SubscriberContext ctx;
    nv::core::Receiver<msg::ScriptEvent> script_rx;
    nv::core::Receiver<msg::DeckCommand> deck_rx;
};

}  // namespace

TEST_F(Subscribers, SelectLiveDeckChecksTheNumberAgainstTheDeckCount) {
    state().deck_records[1].setlist_start = 42.0;
    struct Step {
        double value;
        std::uint8_t live;
        bool reaches_ui;
    };
    const Step steps[] = {
        {6.0, 0, false},           // refused: only four decks in use
        {std::nan(""), 0, false},  // refused
        {-1.0, 0, false},          // refused
        {2.9, 2, true},            // deck 2; the UI gets the raw value
        {2.0, 2, false},           // already live: nothing happens
        {0.0, 0, true},            // no live deck
    };
    for (const auto& step : steps) {
        ui->live_decks.clear();
        on_select_live_deck_event(ctx, 0, step.value);
        EXPECT_EQ(state().live_deck.load(), step.live) << step.value;
        EXPECT_EQ(ctx.network_live_deck->load(), step.live) << step.value;
        EXPECT_EQ(ui->live_decks.empty(), !step.reaches_ui) << step.value;
        if (step.reaches_ui) {
            EXPECT_EQ(ui->live_decks.front(), step.value);
        }
    }
    EXPECT_EQ(state().live_setlist_start.load(), 42.0);
    const auto events = drain(script_rx);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (msg::ScriptEvent{2, msg::script_event::DeckSelected{}}));
    EXPECT_EQ(events[1], (msg::ScriptEvent{0, msg::script_event::DeckSelected{}}));
}

TEST_F(Subscribers, SelectLiveDeckReportsAFailedUiPost) {
    nv::log::ScopedCapture capture;
    ui->fail = true;
    on_select_live_deck_event(ctx, 0, 1.0);
    EXPECT_EQ(state().live_deck.load(), 1);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Error updating UI: event loop closed"));
}

TEST_F(Subscribers, TimecodeBDeckAndOnAir) {
    state().deck_count = 6;
    on_select_timecode_b_deck_event(ctx, 0, 5.5);
    EXPECT_EQ(state().timecode_b_deck.load(), 5);
    on_select_timecode_b_deck_event(ctx, 0, 7.0);
    EXPECT_EQ(state().timecode_b_deck.load(), 5);

    const std::pair<double, bool> cases[] = {{0.5, true}, {0.0, false}, {std::nan(""), true}, {-2.0, true}};
    for (auto [value, on] : cases) {
        on_live_changed_event(ctx, 0, value);
        EXPECT_EQ(state().on_air.load(), on ? 1 : 0) << value;
    }
    EXPECT_EQ(ui->on_air, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(only_scripts<msg::script_event::Live>(drain(script_rx)).size(), 4u);
}

TEST_F(Subscribers, RecordCueUsesTheTextOrTheDeckTitle) {
    state().deck_records[2].position = 12.5;
    state().deck_records[2].position2 = 25.0;

    record_cue_for_deck(ctx, 3, "");  // no title on deck 3: nothing at all
    EXPECT_TRUE(drain(deck_rx).empty());
    EXPECT_TRUE(cues->map.empty());

    state().deck_titles[2].write("Playing");
    record_cue_for_deck(ctx, 3, "");
    record_cue_for_deck(ctx, 3, "Other");  // an explicit text wins over what the deck plays
    record_cue_for_deck(ctx, 9, "Other");  // deck outside 1..6
    ASSERT_EQ(cues->map["Playing"].size(), 1u);
    EXPECT_EQ(cues->map["Playing"][0].time, 12.5);
    EXPECT_EQ(cues->map["Playing"][0].beatgrid, 25.0);
    EXPECT_EQ(cues->map["Other"].size(), 1u);
    EXPECT_EQ(*cues->cues(), cues->map);  // every added cue is published
    EXPECT_EQ(drain(deck_rx), (std::vector<msg::DeckCommand>{msg::deck_command::RefreshDeckCues{3},
                                                             msg::deck_command::RefreshDeckCues{3}}));
    EXPECT_EQ(ui->cues_added.size(), 2u);
}

TEST_F(Subscribers, ARefusedCueIsNotShownAsAdded) {
    state().deck_titles[0].write("Playing");
    cues->full = true;
    record_cue_for_deck(ctx, 1, "");
    EXPECT_TRUE(cues->map.empty());
    EXPECT_TRUE(ui->cues_added.empty());
}

TEST_F(Subscribers, AddToSetlistTwiceGivesTwoEntries) {
    state().frame_rate = 25.0;
    state().deck_titles[0].write("Song");
    on_add_to_setlist_event(ctx, 1, "");
    on_add_to_setlist_event(ctx, 1, "");
    on_add_to_setlist_event(ctx, 2, "");  // no title
    ASSERT_EQ(ui->setlists.size(), 2u);
    EXPECT_EQ(ui->setlists[1].first, (std::vector<std::string>{"Song", "Song"}));
    EXPECT_EQ(ui->setlists[1].second, 25.0);
}

TEST_F(Subscribers, RegisteredHandlersRunThroughTheBus) {
    auto shared = std::make_shared<SubscriberContext>(ctx);
    auto bus_runtime = nv::bus::BusRuntime::start();
    ASSERT_TRUE(bus_runtime);
    auto bus = bus_runtime->mediator();
    register_subscribers(*bus, shared);
    state().deck_titles[0].write("Song");
    bus->publish(nv::msg::NumericEvent{nv::msg::kEventSelectLiveDeck, 0, 1.0});
    bus->publish(nv::msg::NumericEvent{nv::msg::kEventSelectTimecodeBDeck, 0, 2.0});
    bus->publish(nv::msg::NumericEvent{nv::msg::kEventOnAir, 0, 1.0});
    bus->publish(nv::msg::StringEvent{nv::msg::kEventRecordCue, 1, ""});
    bus->publish(nv::msg::StringEvent{nv::msg::kEventAddToSetlist, 1, ""});
    auto done = nv::core::make_channel<int>();
    bus->subscribe_numeric(77, [tx = done.sender](std::uint32_t, double) mutable { (void)tx.try_send(1); });
    bus->publish(nv::msg::NumericEvent{77, 0, 0.0});
    ASSERT_TRUE(done.receiver.recv_timeout(std::chrono::seconds(5)));
    bus->shutdown();
    EXPECT_EQ(state().live_deck.load(), 1);
    EXPECT_EQ(state().timecode_b_deck.load(), 2);
    EXPECT_EQ(state().on_air.load(), 1);
    EXPECT_EQ(cues->map["Song"].size(), 1u);
    EXPECT_EQ(setlist->list.titles, (std::vector<std::string>{"Song"}));
}

// A deck whose player is not heard stands where it was last heard: Rec Cue and To Setlist, from
// any input, take nothing from it and say why, each deck in a line of its own.
TEST_F(Subscribers, AQuietDeckRecordsNoCueAndAddsNoTrack) {
    constexpr std::uint32_t kSender = 0x7F000001;
    constexpr std::int64_t kNow = 1'767'042'250;
    nv::core::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(kNow))};
    ctx.clock = &clock;
    for (std::uint8_t d = 1; d <= 3; ++d) {
        state().deck_records[d - 1].pair.store({kSender, d});
        state().deck_records[d - 1].position = 10.0 * d;
        state().deck_titles[d - 1].write("Track " + std::to_string(d));
    }
    state().heard_pairs.note({kSender, 1}, kNow - kQuietSeconds);      // quiet
    state().heard_pairs.note({kSender, 2}, kNow - kQuietSeconds + 1);  // heard a moment ago
    // Deck 3's player has not been heard at all.
    nv::log::ScopedCapture capture;
    for (std::uint32_t d = 1; d <= 3; ++d) {
        record_cue_for_deck(ctx, d, "");
        on_add_to_setlist_event(ctx, d, "");
    }
    EXPECT_EQ(cues->map.size(), 1u);
    ASSERT_EQ(cues->map["Track 2"].size(), 1u);
    EXPECT_EQ(cues->map["Track 2"][0].time, 20.0);
    EXPECT_EQ(drain(deck_rx), (std::vector<msg::DeckCommand>{msg::deck_command::RefreshDeckCues{2}}));
    ASSERT_EQ(ui->setlists.size(), 1u);
    EXPECT_EQ(ui->setlists[0].first, (std::vector<std::string>{"Track 2"}));
    using nv::log::Level;
    EXPECT_TRUE(capture.contains(Level::Warn,
                                 "No cue recorded on deck 1: its player is not heard, so its position "
                                 "stands still (127.0.0.1 / 1: not heard since "));
    EXPECT_TRUE(capture.contains(Level::Warn, "Deck 1's track not added to the setlist: its player is not heard"));
    EXPECT_TRUE(capture.contains(Level::Warn,
                                 "No cue recorded on deck 3: its player is not heard, so its position "
                                 "stands still (127.0.0.1 / 3: not heard yet)"));
    EXPECT_FALSE(capture.contains(Level::Warn, "deck 2"));

    // Deck 1 pressed over and over does not hide deck 3's next line; once heard again, it records.
    clock.advance(std::chrono::seconds(60));
    for (int i = 0; i < 50; ++i) record_cue_for_deck(ctx, 1, "");
    nv::log::ScopedCapture later;
    record_cue_for_deck(ctx, 3, "");
    EXPECT_TRUE(later.contains(Level::Warn, "No cue recorded on deck 3"));
    state().heard_pairs.note({kSender, 1}, kNow + 60);
    record_cue_for_deck(ctx, 1, "");
    EXPECT_EQ(cues->map["Track 1"].size(), 1u);
}
