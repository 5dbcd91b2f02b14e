#pragma once
// The frameless windows' chrome: moving by drag, resizing from an edge and to a minimum size, and
// the close button that hides. A frameless window adds its line here.
#include "app/shell/window_set.h"

namespace nv::shell {

void wire_window_chrome(WindowSet& set);

}  // namespace nv::shell
