#pragma once
// The start-up's own message window (ui/startup/StartupMessage.qml): a question or a fault the
// person answers with a button, Enter or Escape. It needs no window manager.
#include <functional>
#include <string>
#include <vector>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace nv::shell {

struct StartupMessageSpec {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    int default_index = 0;  // Enter
    int cancel_index = 0;   // Escape, and closing the window
};

// Shows the window (over `over` when given) and calls `chosen` once with the index of the answer;
// the window goes afterwards. Returns the window, or nullptr (and no call) when it could not be made.
QQuickWindow* open_startup_message(QQmlEngine& engine, const StartupMessageSpec& spec, QWindow* over,
                                   std::function<void(int)> chosen);

// A fault that ends start-up, told in a window when there is a screen to show one on, and waits
// until the person closed it or a quit signal came through the pipe `quit_fd` (none: -1). Makes
// the application object when there is none yet.
void show_start_fault(const std::string& text, int quit_fd);

}  // namespace nv::shell
