#pragma once
// The monitor window's own controls, beside the frameless chrome: move, maximise, fullscreen and
// its close.
#include "app/shell/window_set.h"

namespace nv::shell {

void wire_monitor_window(WindowSet& set);

}  // namespace nv::shell
