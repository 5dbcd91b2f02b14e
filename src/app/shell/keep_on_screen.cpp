#include "app/shell/keep_on_screen.h"

#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <array>

namespace nv::shell {
namespace {

// A window manager frames a new window within a few turns of the event loop; a loaded machine
// may take longer. Once framed, the window is where the manager put it and the looks end.
constexpr std::array kLooksMs{0, 100, 300, 700, 1500};

// True once the window has a frame around it.
bool bring_inside(QWindow* window) {
    if (!window->isVisible() || !window->screen()) return false;
    if (window->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) return true;
    QRect frame = window->frameGeometry();
    const QRect area = window->screen()->availableGeometry();
    const QSize size = fitted_size(frame, window->size(), window->minimumSize(), area);
    if (size != window->size()) {
        frame.setSize(frame.size() - (window->size() - size));
        window->resize(size);
    }
    const QPoint moved = fitted_corner(frame, area) - frame.topLeft();
    if (!moved.isNull()) window->setPosition(window->position() + moved);
    return !window->frameMargins().isNull();
}

void look(QPointer<QWindow> window, std::size_t turn) {
    if (!window || bring_inside(window) || turn + 1 >= kLooksMs.size()) return;
    QTimer::singleShot(kLooksMs[turn + 1] - kLooksMs[turn], window, [window, turn] { look(window, turn + 1); });
}

}  // namespace

QPoint fitted_corner(const QRect& frame, const QRect& area) {
    const auto axis = [](int start, int length, int lo, int room) {
        return std::max(lo, std::min(start, lo + room - length));
    };
    return {axis(frame.x(), frame.width(), area.x(), area.width()),
            axis(frame.y(), frame.height(), area.y(), area.height())};
}

QSize fitted_size(const QRect& frame, const QSize& content, const QSize& minimum, const QRect& area) {
    const auto axis = [](int length, int framed, int least, int room) {
        return framed <= room ? length : std::max(least, length - (framed - room));
    };
    return {axis(content.width(), frame.width(), minimum.width(), area.width()),
            axis(content.height(), frame.height(), minimum.height(), area.height())};
}

void keep_on_screen(QWindow* window) {
    if (!window) return;
    QPointer<QWindow> weak(window);
    QTimer::singleShot(kLooksMs[0], window, [weak] { look(weak, 0); });
}

}  // namespace nv::shell
