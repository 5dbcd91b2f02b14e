#pragma once
// Connects every window's callbacks to the program. Each window's wiring is in windows/ under the
// window's name; this is the order the program runs them in.
#include "app/shell/window_set.h"
#include "app/shell/windows/wiring_ports.h"

namespace nv::shell {

void wire_windows(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
