#include "app/shell/windows/window_chrome.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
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

// The window's size while one edge (or corner) follows the pointer by `delta` from where the drag
// began: the opposite edges stay where they were and the size stays within least ... most.
QRect follow_edges(const QRect& start, Qt::Edges edges, QPoint delta, QSize least, QSize most) {
    QRect r = start;
    const auto held = [](int v, int low, int high) { return std::clamp(v, low, std::max(low, high)); };
    if (edges & Qt::LeftEdge) {
        r.setWidth(held(start.width() - delta.x(), least.width(), most.width()));
        r.moveRight(start.right());
    } else if (edges & Qt::RightEdge) {
        r.setWidth(held(start.width() + delta.x(), least.width(), most.width()));
    }
    if (edges & Qt::TopEdge) {
        r.setHeight(held(start.height() - delta.y(), least.height(), most.height()));
        r.moveBottom(start.bottom());
    } else if (edges & Qt::BottomEdge) {
        r.setHeight(held(start.height() + delta.y(), least.height(), most.height()));
    }
    return r;
}

// Where the window system offers no interactive resize (no window manager, or one without it),
// the window follows the pointer itself from the pressed edge until the left button is released.
class EdgeDrag : public QObject {
public:
    EdgeDrag(QQuickWindow* w, Qt::Edges edges, QSize least)
        : QObject(w), edges_(edges), least_(least), start_(w->geometry()), pointer_(QCursor::pos()) {
        w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* w = qobject_cast<QQuickWindow*>(watched);
        if (!w) return false;
        if (e->type() == QEvent::MouseMove) {
            const auto* m = static_cast<QMouseEvent*>(e);
            if (m->buttons() & Qt::LeftButton) {
                const QRect next = follow_edges(start_, edges_, m->globalPosition().toPoint() - pointer_,
                                                least_.expandedTo(w->minimumSize()), w->maximumSize());
                if (next != w->geometry()) w->setGeometry(next);
            } else {
                finish(w);
            }
        } else if ((e->type() == QEvent::MouseButtonRelease &&
                    static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) ||
                   e->type() == QEvent::Hide) {
            finish(w);
        }
        return false;  // the items see the events as before
    }

private:
    void finish(QQuickWindow* w) {
        w->removeEventFilter(this);
        deleteLater();
    }

    Qt::Edges edges_;
    QSize least_;
    QRect start_;
    QPoint pointer_;
};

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
    const QSize minimum = c.minimum;
    on_signal(window, "resize_drag", [weak, minimum](const QVariantList& a) {
        const int edge = a.value(0).toInt();
        if (edge < 0 || edge > 7) return;
        QQuickWindow* w = weak.get();
        if (!w || !w->handle()) return;
        if (!w->startSystemResize(edges_of(edge))) new EdgeDrag(w, edges_of(edge), minimum);
    });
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
    // The window system's resize from the edges (the window's own where the system has none); the
    // in-app grips stay off.
    const std::array<WindowId, 8> edged{WindowId::Deck1, WindowId::Deck2, WindowId::Deck3, WindowId::Deck4,
                                        WindowId::Deck5, WindowId::Deck6, WindowId::Cue,   WindowId::Monitor};
    for (const WindowId id : edged) {
        QQuickWindow* w = set.window(id);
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
