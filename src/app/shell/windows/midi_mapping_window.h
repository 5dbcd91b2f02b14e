#pragma once
// The MIDI mapping window's wiring: its learn buttons reach the MIDI worker, the worker's report of
// a bound control returns the window to idle, and its close ends a learn in progress.
#include "app/shell/windows/wiring_ports.h"

namespace nv::shell {

void wire_midi_mapping_window(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
