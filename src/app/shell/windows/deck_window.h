#pragma once
// The six pop-out deck windows' wiring: their deck actions go to the main window's handlers, so a
// deck is handled once whichever window it was used in, and a window whose deck is outside the
// shown decks stays closed until its deck is shown again. Moving, resizing and hiding are the
// frameless windows' chrome (window_chrome.h).
#include "app/shell/window_set.h"

namespace nv::shell {

void wire_deck_windows(WindowSet& set);

}  // namespace nv::shell
