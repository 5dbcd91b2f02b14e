#pragma once
// One steady cadence (about 60 Hz) per window for the items that want frames: without vsync
// (Xvfb, a software renderer) nothing else paces a window, and items that each kept a timer of
// their own asked for frames at unrelated moments, so one window drew several frames per period.
// The next request is timed from the window's last frame (FrameCadence), not by a free timer:
// a free timer's beat came a request's wait after it, so frames fell a wait apart from the beat.
// A long frame asks for the next one from within, once its items have synced.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <vector>

#include "waveform/quick/frame_cadence.h"

class QQuickWindow;

namespace nv::waveform::quick {

class FramePacer : public QObject {
    Q_OBJECT

public:
    static constexpr int kPeriodUs = 16'667;

    // The window's pacer, made with its first use; it lives as long as the window. GUI thread.
    static FramePacer* of(QQuickWindow* window);

    // `item` is updated on every beat while `on`; the beat runs while any item wants it.
    void want(QQuickItem* item, bool on);
    bool running() const { return timer_.isActive(); }

private:
    explicit FramePacer(QQuickWindow* window);
    void beat();
    void request();
    void frame_started();
    void synced();
    void frame_ended();
    std::int64_t now_us() const { return clock_.nsecsElapsed() / 1000; }

    QTimer timer_;
    QElapsedTimer clock_;
    FrameCadence cadence_;
    std::vector<QPointer<QQuickItem>> items_;
};

}  // namespace nv::waveform::quick
