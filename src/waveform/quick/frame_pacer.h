#pragma once
// One steady cadence per window, at its screen's refresh rate, for the items that want frames:
// items that each kept a timer of their own asked for frames at unrelated moments, so one window
// drew several frames per period.
// On the graphics interface road vsync paces: the next frame is asked for as soon as a frame has
// synced and its swap waits for the screen. Where nothing waits (Xvfb, a software rasteriser, the
// software adaptation) the pacer draws each frame itself at its slot's time (FrameCadence) and
// holds the window's other update requests until then. A request through the platform came 5 ms
// after it was made, or sooner when something else (a ticking text) had asked first; such frames
// came early, and the window drew fast or twice in a refresh.
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <vector>

#include "waveform/quick/frame_cadence.h"
#include "waveform/quick/vsync_watch.h"

class QQuickWindow;
class QScreen;

namespace nv::waveform::quick {

class FramePacer : public QObject {
    Q_OBJECT

public:
    // The window's pacer, made with its first use; it lives as long as the window. GUI thread.
    static FramePacer* of(QQuickWindow* window);

    // `item` is updated on every beat while `on`; the beat runs while any item wants it.
    void want(QQuickItem* item, bool on);
    bool running() const { return !items_.empty(); }

    // The time between frames: the screen's refresh period. The window's screen sets it, and sets
    // it again when the window moves to another screen or the screen's rate changes.
    std::int64_t period_us() const { return core_.cadence.period_us; }
    void set_refresh_rate(double hz);
    // Whether the window's swaps pace its frames: on the graphics interface road, until its
    // frames are seen to come faster than the screen refreshes.
    bool vsync_paced() const { return core_.vsync; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FramePacer(QQuickWindow* window);
    void follow_screen(QScreen* screen);
    void beat();
    void frame_started();
    void synced();
    void frame_ended();
    // Items gone with their windows' scenes no longer count.
    void prune();
    // Carries out what the core decided; the update request last, since it draws a frame.
    void carry_out(const PacerCore::Steps& steps);
    std::int64_t now_us() const { return clock_.nsecsElapsed() / 1000; }

    QTimer timer_;
    QElapsedTimer clock_;
    PacerCore core_;
    QMetaObject::Connection screen_rate_;
    std::vector<QPointer<QQuickItem>> items_;
};

}  // namespace nv::waveform::quick
