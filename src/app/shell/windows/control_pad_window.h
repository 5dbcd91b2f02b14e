#pragma once
// The control pad's wiring: a pad action goes out as a transport command to the deck's sender.
#include "app/shell/windows/wiring_ports.h"

namespace nv::shell {

void wire_control_pad_window(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
