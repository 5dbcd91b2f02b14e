#include "app/shell/windows/window_chrome.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <cmath>

#include "app/shell/signal_hook.h"
#include "core/log.h"
#include "core/saturate_cast.h"

namespace nv::shell {
namespace {

// Window chrome of the frameless windows.
struct Chrome {
    WindowId id;
    const char* name;  // in the log texts
    QSize minimum;
};

Qt::Edges edges_of(int edge) {
    switch (edge) {
        case 0:
            return Qt::LeftEdge;
        case 1:
            return Qt::RightEdge;
        case 2:
            return Qt::TopEdge;
        case 3:
            return Qt::BottomEdge;
        case 4:
            return Qt::TopEdge | Qt::LeftEdge;
        case 5:
            return Qt::TopEdge | Qt::RightEdge;
        case 6:
            return Qt::BottomEdge | Qt::LeftEdge;
        default:
            return Qt::BottomEdge | Qt::RightEdge;
    }
}

void wire_chrome(WindowSet& set, const Chrome& c, bool movable) {
    QQuickWindow* window = set.window(c.id);
    const Weak<QQuickWindow> weak = set.weak(c.id);
    const std::string name = c.name;
    if (movable) {
        on_signal(window, "drag_window", [weak, name](const QVariantList&) {
            QQuickWindow* w = weak.get();
            if (!w) return;
            if (w->handle() && !w->startSystemMove())
                log::debug(log::kApp, "{} drag unavailable: {}", name, "the window system refused the move");
            // The window system keeps the pointer during the move: tell the window it left.
            QPointer<QQuickWindow> later(w);
            QTimer::singleShot(0, w, [later] {
                if (!later) return;
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(later.data(), &leave);
            });
        });
    }
    on_signal(window, "resize_drag", [weak, name](const QVariantList& a) {
        const int edge = a.value(0).toInt();
        if (edge < 0 || edge > 7) return;
        QQuickWindow* w = weak.get();
        if (!w || !w->handle()) return;
        if (!w->startSystemResize(edges_of(edge)))
            log::debug(log::kApp, "{} resize unavailable: {}", name, "the window system refused the resize");
    });
    const QSize minimum = c.minimum;
    on_signal(window, "resize_window", [weak, minimum](const QVariantList& a) {
        QQuickWindow* w = weak.get();
        if (!w) return;
        const double width = a.value(0).toDouble(), height = a.value(1).toDouble();
        // A window whose content needs more room than the fixed minimum says so in its own.
        const QSize least = minimum.expandedTo(w->minimumSize());
        const double wv = std::isnan(width) ? least.width() : std::max(width, double(least.width()));
        const double hv = std::isnan(height) ? least.height() : std::max(height, double(least.height()));
        w->resize(core::saturate_cast<int>(std::round(wv)), core::saturate_cast<int>(std::round(hv)));
    });
}

}  // namespace

void wire_window_chrome(WindowSet& set) {
    for (std::size_t i = 0; i < kDeckWindowCount; ++i)
        wire_chrome(set, {deck_window_id(i), "Deck window", {300, 150}}, true);
    wire_chrome(set, {WindowId::TimecodeOverlay, "Timecode overlay", {420, 120}}, true);
    wire_chrome(set, {WindowId::Cue, "Cue window", {120, 80}}, true);
    wire_chrome(set, {WindowId::Monitor, "Monitor window", {1280, 720}}, false);
    // The window system's resize from the edges; the in-app grips stay off.
    for (std::size_t i = 0; i <= kDeckWindowCount; ++i) {
        QQuickWindow* w = set.window(i < kDeckWindowCount ? deck_window_id(i) : WindowId::Cue);
        if (!w) continue;
        w->setProperty("show_resize_handles", true);
        w->setProperty("show_resize_grips", false);
    }
    const std::array<WindowId, 9> closing{WindowId::Deck1,           WindowId::Deck2, WindowId::Deck3,
                                          WindowId::Deck4,           WindowId::Deck5, WindowId::Deck6,
                                          WindowId::TimecodeOverlay, WindowId::Cue,   WindowId::Feedback};
    for (const WindowId id : closing) {
        const Weak<QQuickWindow> weak = set.weak(id);
        on_signal(set.window(id), "close_window", [weak](const QVariantList&) {
            if (QQuickWindow* w = weak.get()) w->hide();
        });
    }
}

}  // namespace nv::shell
