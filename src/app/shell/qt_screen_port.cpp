#include "app/shell/qt_screen_port.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "core/saturate_cast.h"

namespace nv::shell {

void keep_normal_geometry(QWindow* window) {
    if (!(window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        window->setProperty(kNormalGeometryProperty, window->geometry());
}

void follow_normal_geometry(QWindow* window) {
    auto* settle = new QTimer(window);
    settle->setSingleShot(true);
    settle->setInterval(300);
    const auto moved = [window, settle] {
        if (window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))
            settle->stop();
        else
            settle->start();
    };
    QObject::connect(settle, &QTimer::timeout, window, [window] { keep_normal_geometry(window); });
    for (const auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        QObject::connect(window, signal, settle, moved);
    QObject::connect(window, &QWindow::windowStateChanged, settle, moved);
}

namespace {

std::int32_t device(double logical, double ratio) {
    return core::saturate_cast<std::int32_t>(std::round(logical * ratio));
}

}  // namespace

QtScreenPort::QtScreenPort(std::array<Weak<QQuickWindow>, 16> windows) : windows_(std::move(windows)) {
    for (const auto& w : windows_)
        if (QQuickWindow* window = w.get()) follow_normal_geometry(window);
}

std::vector<Monitor> QtScreenPort::monitors() const {
    std::vector<Monitor> out;
    for (QScreen* screen : QGuiApplication::screens()) {
        const double r = screen->devicePixelRatio();
        const QRect g = screen->geometry();
        Monitor m;
        m.name = screen->name().toStdString();
        m.x = device(g.x(), r);
        m.y = device(g.y(), r);
        m.width = static_cast<std::uint32_t>(std::max(0, device(g.width(), r)));
        m.height = static_cast<std::uint32_t>(std::max(0, device(g.height(), r)));
        m.dpi = 96.0 * r;
        out.push_back(std::move(m));
    }
    return out;
}

std::optional<WindowFacts> QtScreenPort::facts(std::size_t slot) const {
    QQuickWindow* w = window(slot);
    if (!w) return std::nullopt;
    WindowFacts f;
    f.shown = w->isVisible();
    f.native = w->handle() != nullptr;
    f.minimized = (w->windowStates() & Qt::WindowMinimized) != 0;
    f.fullscreen = (w->windowStates() & Qt::WindowFullScreen) != 0;
    const auto screens = QGuiApplication::screens();
    if (QScreen* screen = w->screen()) {
        const auto i = screens.indexOf(screen);
        if (i >= 0) f.monitor = static_cast<std::size_t>(i);
    }
    const double r = w->devicePixelRatio();
    QRect place = w->geometry();
    if (w->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        if (const QRect normal = w->property(kNormalGeometryProperty).toRect(); normal.isValid()) place = normal;
    f.x = device(place.x(), r);
    f.y = device(place.y(), r);
    f.content_width = static_cast<std::uint32_t>(std::max(0, device(place.width(), r)));
    f.content_height = static_cast<std::uint32_t>(std::max(0, device(place.height(), r)));
    f.scale = r;
    const auto limit = [](int v) { return static_cast<std::uint32_t>(std::max(0, v)); };
    f.minimum_width = limit(w->minimumWidth());
    f.minimum_height = limit(w->minimumHeight());
    f.maximum_width = limit(w->maximumWidth());
    f.maximum_height = limit(w->maximumHeight());
    return f;
}

void QtScreenPort::set_position(std::size_t slot, std::int32_t x, std::int32_t y) {
    QQuickWindow* w = window(slot);
    if (!w) return;
    const double r = w->devicePixelRatio();
    // The content's place: X applies it as it is (static gravity), whether or not a window
    // manager has framed the window yet.
    w->setPosition(QPoint(core::saturate_cast<int>(x / r), core::saturate_cast<int>(y / r)));
}

void QtScreenPort::set_content_size(std::size_t slot, float width, float height) {
    if (QQuickWindow* w = window(slot))
        w->resize(core::saturate_cast<int>(std::round(width)), core::saturate_cast<int>(std::round(height)));
}

void QtScreenPort::set_fullscreen(std::size_t slot, std::size_t monitor) {
    QQuickWindow* w = window(slot);
    if (!w) return;
    const auto screens = QGuiApplication::screens();
    if (monitor < static_cast<std::size_t>(screens.size())) w->setScreen(screens[static_cast<qsizetype>(monitor)]);
    keep_normal_geometry(w);
    w->showFullScreen();
    // The monitor's own button reads this flag; a restored fullscreen window must say so too.
    if (w->metaObject()->indexOfProperty("is_fullscreen") >= 0) w->setProperty("is_fullscreen", true);
}

}  // namespace nv::shell
