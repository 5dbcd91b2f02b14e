#pragma once
// The main window's wiring: the deck actions (handled once, by its handlers; the deck windows
// forward theirs), its open entries, the project export and import, the layout choice, and its close, which
// records the open windows and ends the UI loop. The layout slots live here: its close records
// them and its open entries bring them back.
#include <array>

#include "app/shell/windows/wiring_ports.h"

namespace nv::shell {

void wire_deck_actions(WindowSet& set, const WiringPorts& ports);
void wire_open_entries(WindowSet& set, const WiringPorts& ports);
// The main window's project export and import.
void wire_project_transfer(WindowSet& set, const WiringPorts& ports);
// The main window's layout choice, kept in the settings.
void wire_layout_choice(WindowSet& set, const WiringPorts& ports);
void wire_main_close(WindowSet& set, const WiringPorts& ports);

// The 16 layout slots' windows, in capture order.
std::array<Weak<QQuickWindow>, 16> layout_windows(const WindowSet& set);

// Opens the window of a layout slot as its menu entry would.
void open_layout_slot(WindowSet& set, std::size_t slot);

}  // namespace nv::shell
