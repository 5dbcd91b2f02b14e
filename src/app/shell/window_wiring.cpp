#include "app/shell/window_wiring.h"

#include "app/shell/windows/chat_window.h"
#include "app/shell/windows/control_pad_window.h"
#include "app/shell/windows/cue_list_window.h"
#include "app/shell/windows/data_window.h"
#include "app/shell/windows/deck_window.h"
#include "app/shell/windows/feedback_window.h"
#include "app/shell/windows/main_window.h"
#include "app/shell/windows/midi_mapping_window.h"
#include "app/shell/windows/monitor_window.h"
#include "app/shell/windows/script_editor_window.h"
#include "app/shell/windows/setlist_window.h"
#include "app/shell/windows/timecode_b_window.h"
#include "app/shell/windows/timecode_overlay_window.h"
#include "app/shell/windows/window_chrome.h"

namespace nv::shell {

void wire_windows(WindowSet& set, const WiringPorts& ports) {
    // Shared objects exist before the closures that capture them; the main window's close goes in last.
    wire_deck_actions(set, ports);
    wire_open_entries(set, ports);
    wire_window_chrome(set);
    wire_deck_windows(set);
    wire_monitor_window(set);
    wire_midi_mapping_window(set, ports);
    wire_control_pad_window(set, ports);
    wire_timecode_b_window(set, ports);
    wire_timecode_overlay_window(set);
    wire_chat_window(set, ports);
    wire_feedback_window(set, ports);
    wire_cue_list_window(set, ports);
    wire_script_editor_window(set, ports);
    wire_data_window(set, ports);
    wire_setlist_window(set, ports);
    wire_project_transfer(set, ports);
    wire_layout_choice(set, ports);
    wire_main_close(set, ports);
}

}  // namespace nv::shell
