#pragma once
// What the windows' bridges show before the first refresh: the per-deck models and the display
// settings.
#include "app/shell/window_set.h"
#include "settings/settings.h"

namespace nv::shell {

// The per-deck models of the main, monitor and deck windows, and the deck windows' numbers.
void init_window_models(WindowSet& set);

// The display settings every window's bridge shows: shown decks, two-deck mode, cue marks, and
// where senders send (the source pickers' hint).
void push_display_options(WindowSet& set, const settings::Settings& s);

}  // namespace nv::shell
