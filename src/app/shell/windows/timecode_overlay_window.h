#pragma once
// The timecode overlay's wiring: a surface with alpha, so only the digits show, and its edge
// handles on; its moves, resizes and hiding are the frameless windows' chrome (window_chrome).
#include "app/shell/window_set.h"

namespace nv::shell {

void wire_timecode_overlay_window(WindowSet& set);

}  // namespace nv::shell
