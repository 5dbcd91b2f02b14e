#include "app/shell/windows/monitor_window.h"

#include <QPointer>
#include <QTimer>
#include <memory>

#include "app/shell/qt_screen_port.h"
#include "app/shell/signal_hook.h"
#include "app/shell/windows/monitor_menu_watch.h"
#include "core/saturate_cast.h"
#include "waveform/quick/waveform_bank.h"
#include "waveform/quick/waveform_controls.h"

namespace nv::shell {
namespace {

// While the menu is open in its own window, a press on the bare desktop closes it.
void close_menu_on_desktop_press(QQuickWindow* monitor) {
    QObject* content = monitor->findChild<QObject*>(QStringLiteral("content"));
    QObject* menu = content ? content->property("menu").value<QObject*>() : nullptr;
    if (!menu) return;
    auto watch = std::make_shared<QPointer<RootPressWatch>>();
    on_signal(menu, "menu_windowChanged", [menu, watch](const QVariantList&) {
        const bool open = menu->property("menu_window").value<QObject*>() != nullptr;
        if (open && !*watch) {
            *watch = new RootPressWatch([menu] { QMetaObject::invokeMethod(menu, "close_menu"); }, menu);
        } else if (!open && *watch) {
            // Its own report may be what closed the menu.
            (*watch)->deleteLater();
            *watch = nullptr;
        }
    });
}

}  // namespace

void wire_monitor_window(WindowSet& set) {
    // The monitor: moved by the pointer's travel, maximised, fullscreen and a close once the menu
    // has gone.
    const Weak<QQuickWindow> monitor = set.weak(WindowId::Monitor);
    QQuickWindow* m = set.window(WindowId::Monitor);
    close_menu_on_desktop_press(m);
    on_signal(m, "move_window", [monitor](const QVariantList& a) {
        QQuickWindow* w = monitor.get();
        if (!w) return;
        // The content's corner, as the layout records it: a frame a window manager may add is
        // not known to Qt at every moment.
        const QPoint at = w->position();
        w->setPosition(QPoint(core::saturate_cast<int>(at.x() + a.value(0).toDouble()),
                              core::saturate_cast<int>(at.y() + a.value(1).toDouble())));
    });
    on_signal(m, "toggle_maximized", [monitor](const QVariantList&) {
        QQuickWindow* w = monitor.get();
        if (!w || !w->handle()) return;
        if (w->windowStates() & Qt::WindowMaximized) {
            w->showNormal();
        } else {
            keep_normal_geometry(w);
            w->showMaximized();
        }
    });
    on_signal(m, "toggle_fullscreen", [monitor](const QVariantList&) {
        QQuickWindow* w = monitor.get();
        if (!w || !w->handle()) return;
        const bool fullscreen = !(w->windowStates() & Qt::WindowFullScreen);
        if (fullscreen) {
            keep_normal_geometry(w);
            w->showFullScreen();
        } else {
            w->showNormal();
        }
        w->setProperty("is_fullscreen", fullscreen);
    });
    on_signal(m, "close_window", [monitor](const QVariantList&) {
        QQuickWindow* w = monitor.get();
        if (!w) return;
        w->requestUpdate();
        QPointer<QQuickWindow> later(w);
        QTimer::singleShot(kMonitorCloseDelayMs, w, [later] {
            if (later) later->hide();
        });
    });
}

void wire_monitor_waveforms(WindowSet& set, waveform::quick::WaveformBank* view) {
    QQuickWindow* m = set.window(WindowId::Monitor);
    if (!m || !view) return;
    const Weak<QQuickWindow> monitor = set.weak(WindowId::Monitor);
    QPointer<waveform::quick::WaveformBank> weak_view(view);
    const auto redraw = [weak_view, monitor] {
        return waveform::quick::ViewRedraw{[weak_view] {
                                               if (weak_view) weak_view->requestRedraw();
                                           },
                                           [monitor] {
                                               if (QQuickWindow* w = monitor.get()) w->requestUpdate();
                                           }};
    };
    on_signal(m, "waveform_zoom", [weak_view, redraw](const QVariantList& a) {
        if (!weak_view) return;
        waveform::quick::monitor_waveform_zoom(weak_view->bank(), static_cast<float>(a.value(0).toDouble()), redraw());
    });
    on_signal(m, "static_waveforms_toggled", [weak_view, monitor, redraw](const QVariantList&) {
        QQuickWindow* w = monitor.get();
        if (!w || !weak_view) return;
        const bool next = waveform::quick::monitor_static_waveforms_toggled(
            weak_view->bank(), w->property("static_waveforms").toBool(), redraw());
        // Cards made later (more decks shown) draw in the same mode.
        weak_view->keep_static_mode(next);
        w->setProperty("static_waveforms", next);
    });
}

}  // namespace nv::shell
