#pragma once
// The MIDI mapping window's wiring: its close ends a learn in progress.
#include "app/shell/window_set.h"

namespace nv::shell {

void wire_midi_mapping_window(WindowSet& set);

}  // namespace nv::shell
