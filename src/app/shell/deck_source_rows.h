#pragma once
// The per-deck source rows that the main window and the six deck windows share: the offered
// source texts, each deck's chosen source (its row among them, -1 none), its player and whether
// the sender and player it follows are heard. A change made through one window shows in all of them.
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/deck_actions.h"
#include "app/shell/weak_window.h"
#include "app/shell/window_set.h"
#include "app/state_handlers.h"
#include "controller/app_bridge.h"
#include "deck/shared_deck_state.h"
#include "settings/state_file.h"

namespace nv::shell {

class DeckSourceRows {
public:
    // `bridges`: the windows that show the rows (the main window's first). `decks`, when given,
    // tells each deck's pair and when it was heard: every half second each deck's note says
    // whether that sender's player is quiet, and every row names its deck's sender, heard or not.
    explicit DeckSourceRows(std::vector<Weak<controller::AppBridge>> bridges,
                            std::shared_ptr<const deck::SharedDeckState> decks = nullptr);
    DeckSourceRows(const DeckSourceRows&) = delete;
    DeckSourceRows& operator=(const DeckSourceRows&) = delete;

    // What the deck source handler reads and updates; its changes reach every window.
    app::DeckSourceView& view() { return view_; }

    // The players of the state file's bindings (player number - 1).
    void seed_players(const settings::PersistentState& state);
    // Deck 1-6 shows player `player` (1-based; 0 shows no choice).
    void set_player(int deck, int player);
    // The offered sources of every window.
    void offer(const std::vector<std::string>& sources);
    // Deck `index` (0-5) shows row `position` of the offered sources.
    void select(std::size_t index, int position);
    // A pick's decks show their new pairs.
    void show(const SourceChange& change);
    // Each deck's sender and its note at `now` (Unix seconds), from when its pair was last heard.
    void show_heard(std::int64_t now);

private:
    void show_selection(std::size_t index);
    void show_source(std::size_t index);
    void show_pair(int deck, DeckPair pair);

    std::vector<Weak<controller::AppBridge>> bridges_;
    std::shared_ptr<const deck::SharedDeckState> decks_;
    app::DeckSourceView view_;
    std::int64_t started_ = 0;
    QTimer heard_timer_;
};

// The windows that show the per-deck source rows: the main window, then the deck windows.
std::vector<Weak<controller::AppBridge>> source_row_bridges(const WindowSet& set);

// The source rows of the main window and the six deck windows, each deck showing the player that
// the state record assigns it and, with `decks`, its sender and whether that is heard.
std::shared_ptr<DeckSourceRows> make_deck_source_rows(WindowSet& set, const settings::PersistentState& state,
                                                      std::shared_ptr<const deck::SharedDeckState> decks = nullptr);

}  // namespace nv::shell
