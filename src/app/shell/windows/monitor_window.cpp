#include "app/shell/windows/monitor_window.h"

#include <QPointer>
#include <QTimer>

#include "app/shell/signal_hook.h"
#include "core/saturate_cast.h"

namespace nv::shell {

void wire_monitor_window(WindowSet& set) {
    // The monitor: moved by the pointer's travel, maximised, fullscreen and a close after the
    // event loop's next turn.
    const Weak<QQuickWindow> monitor = set.weak(WindowId::Monitor);
    QQuickWindow* m = set.window(WindowId::Monitor);
    on_signal(m, "move_window", [monitor](const QVariantList& a) {
        QQuickWindow* w = monitor.get();
        if (!w) return;
        const QPoint at = w->framePosition();
        w->setFramePosition(QPoint(core::saturate_cast<int>(at.x() + a.value(0).toDouble()),
                                   core::saturate_cast<int>(at.y() + a.value(1).toDouble())));
    });
    on_signal(m, "toggle_maximized", [monitor](const QVariantList&) {
        QQuickWindow* w = monitor.get();
        if (!w || !w->handle()) return;
        if (w->windowStates() & Qt::WindowMaximized)
            w->showNormal();
        else
            w->showMaximized();
    });
    on_signal(m, "toggle_fullscreen", [monitor](const QVariantList&) {
        QQuickWindow* w = monitor.get();
        if (!w || !w->handle()) return;
        const bool fullscreen = !(w->windowStates() & Qt::WindowFullScreen);
        if (fullscreen)
            w->showFullScreen();
        else
            w->showNormal();
        w->setProperty("is_fullscreen", fullscreen);
    });
    on_signal(m, "close_window", [monitor](const QVariantList&) {
        QQuickWindow* w = monitor.get();
        if (!w) return;
        w->requestUpdate();
        QPointer<QQuickWindow> later(w);
        QTimer::singleShot(0, w, [later] {
            if (later) later->hide();
        });
    });
}

}  // namespace nv::shell
