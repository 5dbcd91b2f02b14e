#pragma once
// One steady cadence (about 60 Hz) per window for the items that want frames: without vsync
// (Xvfb, a software renderer) nothing else paces a window, and items that each kept a timer of
// their own asked for frames at unrelated moments, so one window drew several frames per period.
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <vector>

class QQuickWindow;

namespace nv::waveform::quick {

class FramePacer : public QObject {
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 16;

    // The window's pacer, made with its first use; it lives as long as the window. GUI thread.
    static FramePacer* of(QQuickWindow* window);

    // `item` is updated on every beat while `on`; the beat runs while any item wants it.
    void want(QQuickItem* item, bool on);
    bool running() const { return timer_.isActive(); }

private:
    explicit FramePacer(QQuickWindow* window);
    void beat();

    QTimer timer_;
    std::vector<QPointer<QQuickItem>> items_;
};

}  // namespace nv::waveform::quick
