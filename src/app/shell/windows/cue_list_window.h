#pragma once
// The Cue List window's wiring: its table's edits, Import, Export, Clear and its close go to
// cue_list_actions; the rest of the program reaches the window through the same ports (a refill
// asked by a deck command, the Set List's filter or the open entry; a cue recorded at a deck).
#include <memory>

#include "app/shell/cue_list_actions.h"
#include "app/shell/windows/wiring_ports.h"

namespace nv::shell {

// The handlers' ports over the program's Cue List window. Every call gives ports over the same
// row model (made with the first), so any of them serves.
std::shared_ptr<const CueListPorts> cue_list_ports(WindowSet& set, const WiringPorts& ports);

void wire_cue_list_window(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
