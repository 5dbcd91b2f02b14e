#pragma once
// The Feedback window's wiring: Submit and "Launch Support Client" go to the network thread
// (feedback_actions); its own timer's close hides it (window_chrome).
#include "app/shell/windows/wiring_ports.h"

namespace nv::shell {

void wire_feedback_window(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
