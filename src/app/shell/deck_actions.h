#pragma once
// What the deck actions of every window do: the main window's handlers, which the deck windows
// and the monitor reach too. Events go on the bus, commands to the UI thread's deck-command task
// or to the refresh tick, and source assignments into the deck state and the state record.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shared_records.h"
#include "core/clock.h"
#include "deck/shared_deck_state.h"
#include "msg/deck_command.h"
#include "msg/event_type.h"
#include "project/cuelist.h"
#include "project/file_dialogs.h"
#include "project/setlist.h"
#include "project/workbook.h"

namespace nv::shell {

struct DeckActionPorts {
    std::function<void(msg::EventType)> publish;
    std::function<void(msg::DeckCommand)> deck_command;
    std::function<void(msg::DeckCommand)> time_display;
    std::shared_ptr<deck::SharedDeckState> decks;
    std::shared_ptr<app::SharedState> state;
    std::shared_ptr<project::ProjectMeta> meta;
    std::shared_ptr<project::SharedSetlist> setlist;
    // Under the setlist's lock, after a change: the Set List window's rows.
    std::function<void(const std::vector<project::SetlistRow>&)> setlist_rows;
    // The cue list Rec Cue adds to, checked against its limits before the event goes out, and
    // where a refused add is shown; unset: the add is refused with a log line only.
    std::shared_ptr<project::SharedCuelist> cuelist;
    std::shared_ptr<project::FileDialogs> dialogs;
    // Tells whether a deck's player is heard now: Rec Cue and To Setlist refuse a quiet deck.
    const core::Clock* clock = &core::system_clock();
};

void select_live_deck(const DeckActionPorts& ports, int event_id, double value);
void live_toggled(const DeckActionPorts& ports, bool on);
void record_cue(const DeckActionPorts& ports, int deck, const std::string& title);
void add_deck_to_setlist(const DeckActionPorts& ports, int deck, const std::string& title);
void add_setlist_entry(const DeckActionPorts& ports, const std::string& title, const std::string& hours,
                       const std::string& minutes, const std::string& seconds, const std::string& frames);
void reload_deck(const DeckActionPorts& ports, int deck);
void toggle_deck_flag(const DeckActionPorts& ports, int deck);
// False for a name the project file cannot hold: it is refused with a message and the stored one
// stays.
bool project_name_changed(const DeckActionPorts& ports, const std::string& name);

// What a deck follows: a sender (0: none) and one of its players.
using DeckPair = deck::SourcePair;
// A deck's new pair and, when another deck had it, that deck and the pair it gets back.
struct SourceChange {
    std::uint8_t deck = 0;
    DeckPair pair;
    std::optional<std::uint8_t> partner;
    DeckPair partner_pair;
    bool operator==(const SourceChange&) const = default;
};
// Deck 1-6 follows `pair`; a deck that followed it takes this deck's old pair, the two decks swap
// what they show, and both are stored in the state record. So no pick leaves two decks on one pair.
// None for a deck outside 1-6.
std::optional<SourceChange> bind_deck(const DeckActionPorts& ports, int deck, DeckPair pair);
// The player pick: player `source` (its low byte) of the sender the deck follows; none for player 0.
std::optional<SourceChange> deck_source_selected(const DeckActionPorts& ports, int deck, int source);
// The source pick: the deck's player of the sender `text` names ("Local" or an address); none for
// a text that names no sender.
std::optional<SourceChange> deck_sender_selected(const DeckActionPorts& ports, int deck, std::string_view text);

}  // namespace nv::shell
