// A deck's player pick while deck processing runs on its own thread: the swap of what two decks show
// must reach the deck-command task ahead of the tracks that processing then shows for the new players.
#include <gtest/gtest.h>

#include "app/shell/deck_actions.h"
#include "deck/harness.h"

namespace nv::shell {
namespace {

using deck::testing::drain;
using deck::testing::Harness;
using deck::testing::kSource;
namespace dc = msg::deck_command;

TEST(DeckSourceTrack, ASwapIsQueuedAheadOfTheTracksTheSwappedPlayersBring) {
    Harness h;
    h.assign(1, kSource, 1);
    h.assign(2, kSource, 2);
    h.metadata(1, "A");
    h.metadata(2, "B");
    drain(h.deck_rx);

    DeckActionPorts ports;
    ports.decks = h.ctx.state;
    auto to_deck_task = *h.ctx.deck_commands;
    // Processing takes a step while the pick is under way, just as the command is queued.
    ports.deck_command = [&](msg::DeckCommand c) {
        h.time(1, 2.0);
        (void)to_deck_task.send(std::move(c));
    };
    ASSERT_TRUE(deck_source_selected(ports, 1, 2));
    h.time(1, 2.1);

    const std::vector<msg::DeckCommand> expected{dc::SwapDecks{1, 2}, dc::TrackMetadata{"B", "Artist", "Album", 1},
                                                 dc::TrackMetadata{"A", "Artist", "Album", 2}};
    std::vector<msg::DeckCommand> commands;
    for (auto& c : drain(h.deck_rx))
        if (std::holds_alternative<dc::SwapDecks>(c) || std::holds_alternative<dc::TrackMetadata>(c))
            commands.push_back(std::move(c));
    EXPECT_EQ(commands, expected);
}

}  // namespace
}  // namespace nv::shell
