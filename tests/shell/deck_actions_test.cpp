#include "app/shell/deck_actions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/shell/timecode_fields.h"
#include "project/fake_dialogs.h"
#include "project/workbook.h"

namespace nv::shell {
namespace {

struct Recorder {
    std::vector<msg::EventType> events;
    std::vector<msg::DeckCommand> commands;
    std::vector<msg::DeckCommand> toggles;
    std::vector<std::vector<project::SetlistRow>> rows;
    DeckActionPorts ports;

    Recorder() {
        ports.publish = [this](msg::EventType e) { events.push_back(std::move(e)); };
        ports.deck_command = [this](msg::DeckCommand c) { commands.push_back(std::move(c)); };
        ports.time_display = [this](msg::DeckCommand c) { toggles.push_back(std::move(c)); };
        ports.decks = std::make_shared<deck::SharedDeckState>();
        ports.state = std::make_shared<app::SharedState>();
        ports.meta = std::make_shared<project::ProjectMeta>();
        ports.setlist = std::make_shared<project::SharedSetlist>();
        ports.setlist_rows = [this](const std::vector<project::SetlistRow>& r) { rows.push_back(r); };
    }
    void players(std::array<std::uint8_t, 6> p) {
        for (std::size_t i = 0; i < 6; ++i) ports.decks->deck_records[i].pair.set_player(p[i]);
    }
    std::array<std::uint8_t, 6> players() const {
        std::array<std::uint8_t, 6> p{};
        for (std::size_t i = 0; i < 6; ++i) p[i] = ports.decks->deck_records[i].pair.load().player;
        return p;
    }
};

TEST(DeckActions, BusEventsCarryTheExactValues) {
    Recorder r;
    select_live_deck(r.ports, 0, 3.0);
    select_live_deck(r.ports, 0, 0.0);
    live_toggled(r.ports, true);
    live_toggled(r.ports, false);
    record_cue(r.ports, 9, "");           // no range check, and an empty title still records
    add_deck_to_setlist(r.ports, 2, "");  // nothing without a title
    add_deck_to_setlist(r.ports, 2, "Track");
    const std::vector<msg::EventType> expected{
        msg::NumericEvent{0, 0, 3.0}, msg::NumericEvent{0, 0, 0.0}, msg::NumericEvent{1, 0, 1.0},
        msg::NumericEvent{1, 0, 0.0}, msg::StringEvent{2, 9, ""},   msg::StringEvent{3, 2, "Track"},
    };
    EXPECT_EQ(r.events, expected);
}

TEST(DeckActions, ReloadAndToggleCommands) {
    Recorder r;
    reload_deck(r.ports, 0);
    reload_deck(r.ports, 7);
    reload_deck(r.ports, 4);
    toggle_deck_flag(r.ports, 0x103);  // the low byte only
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0], msg::DeckCommand(msg::deck_command::ReloadDeck{4}));
    ASSERT_EQ(r.toggles.size(), 1u);
    EXPECT_EQ(r.toggles[0], msg::DeckCommand(msg::deck_command::ToggleDeckFlag{3}));
}

// A source pick and a player pick follow one rule: the deck that had the chosen (sender, player)
// takes the picking deck's old pair, so no pick leaves two decks on one pair.
TEST(DeckActions, SourceAndPlayerPicksSwapWithTheDeckThatHadThePair) {
    constexpr std::uint32_t A = 0x7F000001, B = 0x7F000003;
    using Players = std::array<std::uint8_t, 6>;
    using Sources = std::array<std::uint32_t, 6>;
    struct Case {
        const char* name;
        Sources sources;
        Players players;
        int deck;
        const char* sender;  // a source pick; null: a player pick of `player`
        int player;
        Sources sources_after;
        Players players_after;
        std::optional<SourceChange> change;
    };
    const Sources one{A, A, A, A, A, A}, two{A, A, A, B, B, B};
    const Players six{1, 2, 3, 4, 5, 6}, threes{1, 2, 3, 1, 2, 3};
    const Case cases[] = {
        {"player: same sender, same player",
         one,
         six,
         1,
         nullptr,
         3,
         one,
         {3, 2, 1, 4, 5, 6},
         SourceChange{1, {A, 3}, 3, {A, 1}}},
        {"player: other sender, same player", two, threes, 1, nullptr, 1, two, threes, SourceChange{1, {A, 1}}},
        {"player: same sender, free player",
         one,
         {1, 2, 3, 4, 0, 0},
         2,
         nullptr,
         9,
         one,
         {1, 9, 3, 4, 0, 0},
         SourceChange{2, {A, 9}}},
        {"player: the other sender's deck comes first",
         {B, A, A, B, A, A},
         {1, 2, 0, 0, 1, 0},
         2,
         nullptr,
         1,
         {B, A, A, B, A, A},
         {1, 1, 0, 0, 2, 0},
         SourceChange{2, {A, 1}, 5, {A, 2}}},
        {"player: two decks without a sender",
         {0, 0, A, A, A, A},
         {2, 3, 0, 0, 0, 0},
         1,
         nullptr,
         3,
         {0, 0, A, A, A, A},
         {3, 2, 0, 0, 0, 0},
         SourceChange{1, {0, 3}, 2, {0, 2}}},
        // A deck on player 0 would hear nothing while its picker showed none.
        {"player: 0 is no player", one, six, 2, nullptr, 0, one, six, std::nullopt},
        {"player: 0 in the low byte", one, six, 2, nullptr, 0x200, one, six, std::nullopt},
        {"player: its own again", one, six, 4, nullptr, 4, one, six, SourceChange{4, {A, 4}}},
        {"player: the low byte only",
         one,
         six,
         6,
         nullptr,
         0x101,
         one,
         {6, 2, 3, 4, 5, 1},
         SourceChange{6, {A, 1}, 1, {A, 6}}},
        // Deck 1 takes 127.0.0.3 keeping player 1, which deck 4 had: deck 4 gets 127.0.0.1 / 1.
        {"source: the other sender's deck with that player",
         two,
         threes,
         1,
         "127.0.0.3",
         0,
         {B, A, A, A, B, B},
         threes,
         SourceChange{1, {B, 1}, 4, {A, 1}}},
        {"source: a sender no deck has that player of",
         two,
         {1, 2, 3, 4, 5, 6},
         2,
         "127.0.0.3",
         0,
         {A, B, A, B, B, B},
         six,
         SourceChange{2, {B, 2}}},
        {"source: from none",
         {0, A, A, B, B, B},
         threes,
         1,
         "127.0.0.3",
         0,
         {B, A, A, 0, B, B},
         threes,
         SourceChange{1, {B, 1}, 4, {0, 1}}},
        {"source: Local",
         {A, settings::kLocalSource, 0, 0, 0, 0},
         {1, 1, 0, 0, 0, 0},
         1,
         "Local",
         0,
         {settings::kLocalSource, A, 0, 0, 0, 0},
         {1, 1, 0, 0, 0, 0},
         SourceChange{1, {settings::kLocalSource, 1}, 2, {A, 1}}},
        {"source: a network sender at 127.0.0.2 is not Local",
         {A, settings::kLocalSource, 0, 0, 0, 0},
         {1, 1, 0, 0, 0, 0},
         1,
         "127.0.0.2",
         0,
         {0x7F000002, settings::kLocalSource, 0, 0, 0, 0},
         {1, 1, 0, 0, 0, 0},
         SourceChange{1, {0x7F000002, 1}}},
        {"source: its own again", two, threes, 5, "127.0.0.3", 0, two, threes, SourceChange{5, {B, 2}}},
        {"source: not an address", two, threes, 1, "127.0.0.300", 0, two, threes, std::nullopt},
        {"player: deck 0", one, six, 0, nullptr, 1, one, six, std::nullopt},
        {"source: deck 7", one, six, 7, "127.0.0.3", 0, one, six, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.players(c.players);
        for (std::size_t i = 0; i < 6; ++i) r.ports.decks->deck_records[i].pair.set_sender(c.sources[i]);
        const auto change = c.sender ? deck_sender_selected(r.ports, c.deck, c.sender)
                                     : deck_source_selected(r.ports, c.deck, c.player);
        EXPECT_EQ(change, c.change);
        EXPECT_EQ(r.players(), c.players_after);
        Sources sources{};
        for (std::size_t i = 0; i < 6; ++i) sources[i] = r.ports.decks->deck_records[i].pair.load().sender;
        EXPECT_EQ(sources, c.sources_after);
        if (change && change->partner) {
            ASSERT_EQ(r.commands.size(), 1u);
            EXPECT_EQ(r.commands[0], msg::DeckCommand(msg::deck_command::SwapDecks{change->deck, *change->partner}));
        } else {
            EXPECT_TRUE(r.commands.empty());
        }
        // Both decks' pairs are what the state record keeps.
        std::lock_guard lock(r.ports.state->mutex);
        if (!change) continue;
        for (const int d : {int(change->deck), int(change->partner.value_or(change->deck))}) {
            EXPECT_EQ(r.ports.state->value.source_of(d), c.sources_after[d - 1]) << d;
            EXPECT_EQ(r.ports.state->value.player_of(d), c.players_after[d - 1]) << d;
        }
    }
}

TEST(DeckActions, SetlistEntryTrimsAndRetimesTheSameTitle) {
    Recorder r;
    r.ports.decks->frame_rate.store(25.0);
    add_setlist_entry(r.ports, "  Song  ", "0", "1", "0", "0");
    add_setlist_entry(r.ports, "Song", "0", "2", "0", "0");
    add_setlist_entry(r.ports, "song", "0", "3", "0", "0");
    add_setlist_entry(r.ports, " \t ", "0", "4", "0", "0");
    std::lock_guard lock(r.ports.setlist->lock);
    EXPECT_EQ(r.ports.setlist->manager.titles, (std::vector<std::string>{"Song", "song"}));
    EXPECT_EQ(r.ports.setlist->manager.times, (std::vector<double>{120.0, 180.0}));
    EXPECT_EQ(r.rows.size(), 3u);
}

// At the project's limits the window's adds go nowhere and say why over the windows; the
// bus, which nobody watches, never hears of them.
TEST(DeckActions, AddsPastTheLimitsAreRefusedWithTheLimitsText) {
    Recorder r;
    auto dialogs = std::make_shared<project::test::FakeDialogs>();
    r.ports.dialogs = dialogs;
    r.ports.cuelist = std::make_shared<project::SharedCuelist>();
    for (std::uint64_t i = 0; i < project::kMaxDataRows; ++i) {
        r.ports.cuelist->manager.add_cue("Track", static_cast<double>(i), 0.0);
        r.ports.setlist->manager.add_track("Song " + std::to_string(i), 0.0);
    }
    record_cue(r.ports, 1, "Track");
    add_deck_to_setlist(r.ports, 1, "New song");
    add_deck_to_setlist(r.ports, 1, "Song 7");  // already listed: no add, no refusal
    add_setlist_entry(r.ports, "Another", "0", "1", "0", "0");
    add_setlist_entry(r.ports, "Song 8", "0", "2", "0", "0");  // a retime, not an add
    EXPECT_EQ(r.events, (std::vector<msg::EventType>{msg::StringEvent{3, 1, "Song 7"}}));
    const std::vector<std::pair<std::string, std::string>> errors{
        {"Cue not added", "Cue not added: the cue list holds 100000 cues, the most a project can hold"},
        {"Track not added",
         "Track not added to the setlist: the setlist holds 100000 tracks, the most a project can hold"},
        {"Track not added",
         "Track not added to the setlist: the setlist holds 100000 tracks, the most a project can hold"},
    };
    EXPECT_EQ(dialogs->errors, errors);
    EXPECT_EQ(r.ports.setlist->manager.titles.size(), project::kMaxDataRows);
    EXPECT_EQ(r.ports.setlist->manager.times[8], 120.0);
    ASSERT_EQ(r.rows.size(), 2u);  // the Set List shows its rows after each entry, refused or not
}

// Rec Cue and To Setlist on a deck whose player is not heard say so in the window and publish
// nothing: the deck's position and track are those of when it was last heard.
TEST(DeckActions, AQuietDeckIsRefusedWithItsNote) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    constexpr std::int64_t kNow = 1'767'042'250;  // 21:04:10 UTC
    constexpr std::uint32_t kSender = 0x7F000003;
    Recorder r;
    core::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(kNow))};
    r.ports.clock = &clock;
    auto dialogs = std::make_shared<project::test::FakeDialogs>();
    r.ports.dialogs = dialogs;
    r.ports.cuelist = std::make_shared<project::SharedCuelist>();
    for (std::uint8_t d = 1; d <= 3; ++d) r.ports.decks->deck_records[d - 1].pair.store({kSender, d});
    r.ports.decks->heard_pairs.note({kSender, 1}, kNow - 3);  // quiet since 21:04:07
    r.ports.decks->heard_pairs.note({kSender, 2}, kNow - 2);  // heard a moment ago
    r.ports.decks->deck_records[3].pair.store({0, 4});        // deck 4 follows no sender
    for (int d = 1; d <= 4; ++d) {
        record_cue(r.ports, d, "Track");
        add_deck_to_setlist(r.ports, d, "Track");
    }
    record_cue(r.ports, 9, "Track");  // no deck: left to the receiver, as before
    EXPECT_EQ(r.events, (std::vector<msg::EventType>{msg::StringEvent{2, 2, "Track"}, msg::StringEvent{3, 2, "Track"},
                                                     msg::StringEvent{2, 4, "Track"}, msg::StringEvent{3, 4, "Track"},
                                                     msg::StringEvent{2, 9, "Track"}}));
    const std::vector<std::pair<std::string, std::string>> errors{
        {"Cue not added",
         "No cue recorded on deck 1: its player is not heard, so its position stands still (127.0.0.3 / 1: not heard "
         "since 21:04:07)"},
        {"Track not added",
         "Deck 1's track not added to the setlist: its player is not heard, so it may play another (127.0.0.3 / 1: "
         "not heard since 21:04:07)"},
        {"Cue not added",
         "No cue recorded on deck 3: its player is not heard, so its position stands still (127.0.0.3 / 3: not heard "
         "yet)"},
        {"Track not added",
         "Deck 3's track not added to the setlist: its player is not heard, so it may play another (127.0.0.3 / 3: "
         "not heard yet)"},
    };
    EXPECT_EQ(dialogs->errors, errors);
}

TEST(DeckActions, ProjectNameGoesToStateAndMeta) {
    Recorder r;
    auto dialogs = std::make_shared<project::test::FakeDialogs>();
    r.ports.dialogs = dialogs;
    EXPECT_TRUE(project_name_changed(r.ports, "Show"));
    EXPECT_EQ(r.ports.state->value.project_name, "Show");
    EXPECT_EQ(r.ports.meta->project_name, "Show");
    // A name the project file could not hold would make every save of it fail: it is refused.
    EXPECT_FALSE(project_name_changed(r.ports, std::string(project::kMaxImportFieldBytes + 1, 'n')));
    EXPECT_EQ(r.ports.state->value.project_name, "Show");
    EXPECT_EQ(r.ports.meta->project_name, "Show");
    EXPECT_EQ(dialogs->errors,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Name not changed",
                   "Name not changed: the project name is longer than 65536 bytes, the most a field can hold"}}));
}

TEST(TimecodeFields, ParsesEachFieldOnItsOwn) {
    struct Case {
        const char *h, *m, *s, *f;
        double fps, seconds;
    };
    const Case cases[] = {
        {" 1", "2 ", "3", "4", 25.0, 3723.16},
        {"01", "00", "00", "00", 29.97, 3600.0},  // drop-frame labels: an hour is an hour
        {"0", "0", "+5", "0", 30.0, 5.0},
        {"0", "0", "-5", "0", 30.0, 0.0},
        {"0", "0", "5.0", "0", 30.0, 0.0},
        {"0", "0", "five", "0", 30.0, 0.0},
        {"0", "0", "", "0", 30.0, 0.0},
        {"0", "0", "++5", "0", 30.0, 0.0},
        {"0", "90", "0", "0", 24.0, 5400.0},
        {"0", "0", "0", "4294967296", 24.0, 0.0},  // above 32 bits: 0
    };
    for (const auto& c : cases)
        EXPECT_NEAR(timecode_to_seconds(c.h, c.m, c.s, c.f, c.fps), c.seconds, 1e-9) << c.h << ":" << c.m << ":" << c.s;
    // No 32-bit wrap: a huge hours field stays huge.
    EXPECT_NEAR(timecode_to_seconds("4294967295", "0", "0", "0", 25.0), 4294967295.0 * 3600.0, 1.0);
}

}  // namespace
}  // namespace nv::shell
