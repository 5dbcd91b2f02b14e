#pragma once
// Connects every window's callbacks to the program: deck actions (handled once, by the main
// window's handlers), source, mixer and layout choices, opening windows, the frameless windows'
// chrome, the small windows, the file exports and imports, and the main window's close, which
// records the open windows and ends the UI loop.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/app.h"
#include "app/shell/deck_actions.h"
#include "app/shell/deck_source_rows.h"
#include "app/shell/screen_port.h"
#include "app/shell/window_models.h"
#include "app/shell/window_set.h"
#include "app/shell/windows/chat_window.h"
#include "app/shell/windows/control_pad_window.h"
#include "app/shell/windows/data_window.h"
#include "app/shell/windows/midi_mapping_window.h"
#include "app/shell/windows/monitor_window.h"
#include "app/shell/windows/open_window.h"
#include "app/shell/windows/timecode_b_window.h"
#include "app/shell/windows/window_chrome.h"
#include "app/shell/windows/wiring_ports.h"
#include "project/chat_export.h"
#include "project/file_dialogs.h"
#include "project/played_tracks.h"
#include "project/project_transfer.h"
#include "project/track_log.h"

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
