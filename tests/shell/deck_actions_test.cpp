#include "app/shell/deck_actions.h"

#include <gtest/gtest.h>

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
        for (std::size_t i = 0; i < 6; ++i) ports.decks->deck_records[i].player.store(p[i]);
    }
    std::array<std::uint8_t, 6> players() const {
        std::array<std::uint8_t, 6> p{};
        for (std::size_t i = 0; i < 6; ++i) p[i] = ports.decks->deck_records[i].player.load();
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

TEST(DeckActions, PlayerSelectionSwapsOnlyWithADeckOfTheSameSender) {
    constexpr std::uint32_t A = 0x7F000001, B = 0x7F000002;
    using Players = std::array<std::uint8_t, 6>;
    using Sources = std::array<std::uint32_t, 6>;
    struct Case {
        const char* name;
        Sources sources;
        Players before;
        int deck, player;
        Players after;
        std::optional<SourceChange> change;
        std::optional<msg::deck_command::SwapDecks> swap;
    };
    const Sources one{A, A, A, A, A, A};
    const Case cases[] = {
        {"same sender, same player",
         one,
         {1, 2, 3, 4, 5, 6},
         1,
         3,
         {3, 2, 1, 4, 5, 6},
         SourceChange{1, 3, 3, 1},
         msg::deck_command::SwapDecks{1, 3}},
        {"other sender, same player",
         {A, B, A, A, A, A},
         {2, 1, 0, 0, 0, 0},
         1,
         1,
         {1, 1, 0, 0, 0, 0},
         SourceChange{1, 1, std::nullopt, 0},
         std::nullopt},
        {"same sender, free player",
         one,
         {1, 2, 3, 4, 0, 0},
         2,
         9,
         {1, 9, 3, 4, 0, 0},
         SourceChange{2, 9, std::nullopt, 0},
         std::nullopt},
        {"the other sender's deck comes first",
         {B, A, A, B, A, A},
         {1, 2, 0, 0, 1, 0},
         2,
         1,
         {1, 1, 0, 0, 2, 0},
         SourceChange{2, 1, 5, 2},
         msg::deck_command::SwapDecks{2, 5}},
        {"two decks without a sender",
         {0, 0, A, A, A, A},
         {2, 0, 0, 0, 0, 0},
         1,
         0,
         {0, 2, 0, 0, 0, 0},
         SourceChange{1, 0, 2, 2},
         msg::deck_command::SwapDecks{1, 2}},
        {"its own player again",
         one,
         {1, 2, 3, 4, 5, 6},
         4,
         4,
         {1, 2, 3, 4, 5, 6},
         SourceChange{4, 4, std::nullopt, 0},
         std::nullopt},
        {"the low byte only",
         one,
         {1, 2, 3, 4, 5, 6},
         6,
         0x101,
         {6, 2, 3, 4, 5, 1},
         SourceChange{6, 1, 1, 6},
         msg::deck_command::SwapDecks{6, 1}},
        {"deck 0", one, {1, 2, 3, 4, 5, 6}, 0, 1, {1, 2, 3, 4, 5, 6}, std::nullopt, std::nullopt},
        {"deck 7", one, {1, 2, 3, 4, 5, 6}, 7, 1, {1, 2, 3, 4, 5, 6}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.players(c.before);
        for (std::size_t i = 0; i < 6; ++i) r.ports.decks->deck_records[i].source_id.store(c.sources[i]);
        EXPECT_EQ(deck_source_selected(r.ports, c.deck, c.player), c.change);
        EXPECT_EQ(r.players(), c.after);
        if (c.swap) {
            ASSERT_EQ(r.commands.size(), 1u);
            EXPECT_EQ(r.commands[0], msg::DeckCommand(*c.swap));
        } else {
            EXPECT_TRUE(r.commands.empty());
        }
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.ports.decks->deck_records[i].source_id.load(), c.sources[i]);
    }
}

TEST(DeckActions, SourceSelectionStoresBothDecksInTheStateRecord) {
    Recorder r;
    r.players({1, 2, 3, 4, 5, 6});
    (void)deck_source_selected(r.ports, 5, 2);
    std::lock_guard lock(r.ports.state->mutex);
    EXPECT_EQ(r.ports.state->value.extra_deck_assignments[0], 2);
    EXPECT_EQ(r.ports.state->value.deck_assignments[1], 5);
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
