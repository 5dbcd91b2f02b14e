#pragma once
// Connects every window's callbacks to the program: deck actions (handled once, by the main
// window's handlers), opening windows, the frameless windows' chrome, the small windows, and the
// main window's close, which records the open windows and ends the UI loop.
#include <functional>
#include <memory>

#include "app/app.h"
#include "app/shell/deck_actions.h"
#include "app/shell/screen_port.h"
#include "app/shell/window_set.h"

namespace nv::shell {

struct WiringPorts {
    DeckActionPorts deck;
    std::shared_ptr<app::SharedSettings> settings;
    std::optional<core::Sender<msg::NetworkCommand>> network;
    // What the main window's close records the windows through.
    std::shared_ptr<ScreenPort> screens;
    // Ends the UI loop.
    std::function<void()> quit;
    // A deck window (index 0-5) is about to be shown: bring what the handler keeps for it up to date.
    std::function<void(std::size_t)> deck_window_shown;
};

// The per-deck models of the main, monitor and deck windows, and the deck windows' numbers.
void init_window_models(WindowSet& set);

// The display settings every window's bridge shows: shown decks, two-deck mode, cue marks.
void push_display_options(WindowSet& set, const settings::Settings& s);

void wire_deck_actions(WindowSet& set, const WiringPorts& ports);
void wire_open_entries(WindowSet& set, const WiringPorts& ports);
void wire_window_chrome(WindowSet& set);
void wire_small_windows(WindowSet& set, const WiringPorts& ports);
void wire_main_close(WindowSet& set, const WiringPorts& ports);

// Shows deck window `deck` (1-6) with the main window's current values for it, or raises it.
void popout_deck(WindowSet& set, int deck, const std::function<void(std::size_t)>& shown = {});

// The open procedure: raise a shown window; else prepare it, give it its default size and show it.
void open_window(QQuickWindow* window, WindowId id, const std::function<void()>& before = {});

// The 16 layout slots' windows, in capture order.
std::array<Weak<QQuickWindow>, 16> layout_windows(const WindowSet& set);

// Opens the window of a layout slot as its menu entry would.
void open_layout_slot(WindowSet& set, std::size_t slot);

}  // namespace nv::shell
