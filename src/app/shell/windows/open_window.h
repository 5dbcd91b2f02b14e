#pragma once
// Opening a window: the procedure every open entry follows, and a deck window's pop-out.
#include <functional>

#include "app/shell/window_set.h"

namespace nv::shell {

// The open procedure: raise a shown window; else prepare it, give it its default size and show it.
void open_window(QQuickWindow* window, WindowId id, const std::function<void()>& before = {});

// Shows deck window `deck` (1-6) with the main window's current values for it, or raises it.
void popout_deck(WindowSet& set, int deck, const std::function<void(std::size_t)>& shown = {});

}  // namespace nv::shell
