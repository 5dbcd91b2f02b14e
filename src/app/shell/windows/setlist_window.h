#pragma once
// The Set List window's wiring: its buttons, row edits, selection and close, and the rows it shows
// after every change of the setlist, from here or from elsewhere (a deck's "To Setlist", OSC, MCP,
// a project import).
#include <functional>
#include <vector>

#include "app/shell/cue_list_filter.h"
#include "app/shell/setlist_actions.h"
#include "app/shell/windows/wiring_ports.h"

namespace nv::shell {

// Refills the window's rows in place and marks the row of the Cue List's filter track.
void show_setlist_rows(QQuickWindow* window, const std::vector<project::SetlistRow>& rows, const CueListFilter& filter);

// What the Set List's handlers act through, for `set`'s window.
SetlistActionPorts setlist_action_ports(WindowSet& set, const WiringPorts& ports);

// Shows the setlist as it is now (the seams that changed it elsewhere call this on the UI thread).
std::function<void()> setlist_refresher(WindowSet& set, const WiringPorts& ports);

void wire_setlist_window(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
