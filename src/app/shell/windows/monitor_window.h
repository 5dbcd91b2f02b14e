#pragma once
// The monitor window's own controls, beside the frameless chrome: move, maximise, fullscreen, its
// close, and the zoom and static mode of the monitor's waveforms.
#include "app/shell/window_set.h"

namespace nv::waveform::quick {
class WaveformBank;
}  // namespace nv::waveform::quick

namespace nv::shell {

// The Monitor is hidden this long after its menu's "Close", so the menu's close is drawn first.
inline constexpr int kMonitorCloseDelayMs = 250;

void wire_monitor_window(WindowSet& set);
// The toolbar's zoom steps and the menu's "Static Waveforms" act on the monitor's renderers and
// redraw through its view of them.
void wire_monitor_waveforms(WindowSet& set, waveform::quick::WaveformBank* view);

}  // namespace nv::shell
