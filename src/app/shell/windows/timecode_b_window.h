#pragma once
// The Timecode B window's wiring: the deck it follows.
#include "app/shell/windows/wiring_ports.h"

namespace nv::shell {

void wire_timecode_b_window(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
