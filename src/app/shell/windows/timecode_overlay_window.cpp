#include "app/shell/windows/timecode_overlay_window.h"

namespace nv::shell {

void wire_timecode_overlay_window(WindowSet& set) {
    QQuickWindow* window = set.window(WindowId::TimecodeOverlay);
    if (!window) return;
    window->setProperty("show_resize_handles", true);
    window->setProperty("show_drag_area", false);
}

}  // namespace nv::shell
