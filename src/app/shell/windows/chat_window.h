#pragma once
// The chat window's wiring: the user's chat name and colour, kept in the state record.
#include "app/shell/windows/wiring_ports.h"

namespace nv::shell {

void wire_chat_window(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
