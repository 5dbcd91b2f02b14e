#pragma once
// The open windows' places: recorded when the main window closes, reopened at the next start on
// the same monitor, at the same offset and size, and fullscreen again where they were.
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/shell/screen_port.h"
#include "settings/state_file.h"

namespace nv::shell {

// The recordable windows in capture order; deck windows 1-6 are the last six.
inline constexpr std::array<std::string_view, 16> kLayoutKeys{
    "main",    "monitor", "cue",   "overlay", "timecode_b", "cuelist", "setlist", "chat",
    "control", "actions", "deck1", "deck2",   "deck3",      "deck4",   "deck5",   "deck6"};

// The slot of a saved key: the fixed keys, or "deck" followed by a signed decimal 1-6 (leading
// zeros and a plus sign allowed). None for any other key.
std::optional<std::size_t> layout_slot(std::string_view key);

// The shown, not minimised windows with a native window, in slot order. The offset recorded is
// the content's top-left corner, the same corner the restore sets, with or without a frame.
std::vector<settings::WindowLayout> capture_window_geometry(const ScreenPort& port);

// Puts a window at the saved offset (monitor logical pixels) and content size, starting on the
// monitor and sized within the window's own minimum and maximum and the monitors' extent.
void place_window_on_monitor(ScreenPort& port, std::size_t slot, const settings::WindowLayout& saved,
                             const Monitor& monitor);

struct RestoreActions {
    // Shows the window of a slot as its menu entry would (not called for "main").
    std::function<void(std::size_t slot)> open;
    // Makes the window fullscreen on a monitor once its native window exists.
    std::function<void(std::size_t slot, std::size_t monitor)> deferred_fullscreen;
};

// Reopens the saved windows in list order; a missing monitor or an unknown key skips the entry.
void restore_window_layouts(ScreenPort& port, const std::vector<settings::WindowLayout>& saved,
                            const RestoreActions& actions);

}  // namespace nv::shell
