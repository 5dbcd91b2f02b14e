#include "waveform/quick/frame_pacer.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <chrono>

namespace nv::waveform::quick {
namespace {

// A timer counts whole milliseconds: to the nearest, so that frames fall about the slot's time,
// as many a little late as early, and the grid holds.
std::chrono::milliseconds whole_ms(std::int64_t us) { return std::chrono::milliseconds((us + 500) / 1000); }

}  // namespace

FramePacer::FramePacer(QQuickWindow* window) : QObject(window) {
    clock_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FramePacer::beat);
    // A frame's steps. afterAnimating comes on the GUI thread from every render loop; the others
    // do with the basic and software loops, and are left alone when they come from a render thread.
    connect(window, &QQuickWindow::afterAnimating, this, &FramePacer::frame_started, Qt::DirectConnection);
    connect(window, &QQuickWindow::afterSynchronizing, this, &FramePacer::synced, Qt::DirectConnection);
    connect(window, &QQuickWindow::afterFrameEnd, this, &FramePacer::frame_ended, Qt::DirectConnection);
    connect(window, &QWindow::screenChanged, this, &FramePacer::follow_screen);
    follow_screen(window->screen());
    window->installEventFilter(this);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
    // Where nothing waits for the screen, any change in the window (a text that ticks, an
    // animation on its own timer) drew a frame of its own between the beats, and the views drew
    // their glide in it: up to twice the frames. While the beat runs, every frame but the beat's
    // waits for the next beat, which draws what changed with the glide; a frame asked for within
    // a period of the last one starts the beat (the glide's first frames came 5 ms apart).
    if (event->type() == QEvent::UpdateRequest && watched == parent() && !vsync_ && road_known_ && !drawing_) {
        if (!timer_.isActive()) {
            const std::int64_t delay = cadence_.delay_us(now_us());
            if (delay == 0) return QObject::eventFilter(watched, event);
            timer_.start(whole_ms(delay));
        }
        held_ = true;
        return true;
    }
    return QObject::eventFilter(watched, event);
}

FramePacer* FramePacer::of(QQuickWindow* window) {
    if (!window) return nullptr;
    if (auto* found = window->findChild<FramePacer*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    return new FramePacer(window);
}

void FramePacer::follow_screen(QScreen* screen) {
    disconnect(screen_rate_);
    if (!screen) return;
    screen_rate_ = connect(screen, &QScreen::refreshRateChanged, this, &FramePacer::set_refresh_rate);
    set_refresh_rate(screen->refreshRate());
}

void FramePacer::set_refresh_rate(double hz) {
    const std::int64_t period = period_for_refresh_rate(hz);
    if (period == cadence_.period_us) return;
    cadence_.set_period(period);
    watch_.restart();
    if (timer_.isActive()) timer_.start(whole_ms(cadence_.delay_us(now_us())));
}

void FramePacer::want(QQuickItem* item, bool on) {
    const bool was_idle = items_.empty();
    std::erase_if(items_, [item](const QPointer<QQuickItem>& p) { return p.isNull() || p == item; });
    if (on && item) items_.emplace_back(item);
    if (items_.empty()) {
        // Where the beat draws, it ends once a slot has passed with nothing asked for: a frame
        // asked for meanwhile, let go at once, came a few ms after the last one.
        if (vsync_) timer_.stop();
    } else if (was_idle && vsync_) {
        request();
    } else if (!timer_.isActive()) {
        timer_.start(whole_ms(cadence_.delay_us(now_us())));
    }
}

void FramePacer::request() {
    // All in one event: the window's next frame takes every item's change at once.
    std::erase_if(items_, [](const QPointer<QQuickItem>& p) { return p.isNull(); });
    if (items_.empty()) return;
    for (const auto& item : items_) item->update();
    // Should no frame come of it (nothing was dirty after all, the window is covered), beat again;
    // a frame may wait a period for the screen first.
    timer_.start(whole_ms(cadence_.period_us * 2));
}

void FramePacer::draw() {
    std::erase_if(items_, [](const QPointer<QQuickItem>& p) { return p.isNull(); });
    if (items_.empty() && !held_) return;
    for (const auto& item : items_) item->update();
    held_ = false;
    // Should no frame come of it (the window is covered), beat again a period on; the frame's
    // start sets the timer for the next slot.
    timer_.start(whole_ms(cadence_.period_us));
    // The frame now, in this event, not the platform's 5 ms later.
    const QPointer<FramePacer> alive(this);
    drawing_ = true;
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(parent(), &update);
    if (alive) drawing_ = false;
}

void FramePacer::beat() {
    // With vsync: no frame came of the last request (nothing was dirty, the window is covered).
    if (vsync_) {
        request();
        return;
    }
    // A long frame held the beat: the next waits until half a period after its end.
    if (const auto wait = whole_ms(cadence_.delay_us(now_us())); wait.count() > 0) {
        timer_.start(wait);
        return;
    }
    draw();
}

void FramePacer::frame_started() {
    const std::int64_t now = now_us();
    if (vsync_ && asked_at_sync_ && last_start_us_ != FrameCadence::kNone) {
        watch_.interval(now - last_start_us_, cadence_.period_us);
        // Frames faster than the screen: nothing waits for it, and the cadence takes over.
        if (watch_.unpaced) vsync_ = false;
    }
    asked_at_sync_ = false;
    last_start_us_ = now;
    cadence_.frame_started(now);
    if (!vsync_ && (timer_.isActive() || !items_.empty())) timer_.start(whole_ms(cadence_.delay_us(now)));
}

void FramePacer::synced() {
    if (QThread::currentThread() != thread()) {
        // A threaded render loop: the frames' ends are not seen here, so the cadence paces.
        vsync_ = false;
        return;
    }
    // A pacer made during this frame's sync (its window's first item to want frames) takes the
    // frame as its first, or the next came at once, a few ms after it.
    if (cadence_.next_frame_us == FrameCadence::kNone) cadence_.frame_started(now_us());
    if (!road_known_) {
        // The scene graph runs by now. The software adaptation blits without waiting for the
        // screen; the graphics interface's swap waits, unless its frames show otherwise.
        road_known_ = true;
        auto* window = static_cast<QQuickWindow*>(parent());
        if (window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
            vsync_ = false;
            if (!items_.empty()) timer_.start(whole_ms(cadence_.delay_us(now_us())));
        }
    }
    // Every item has synced by now, so an update marks it for the next frame.
    if (vsync_ && !items_.empty()) {
        asked_at_sync_ = true;
        request();
    }
}

void FramePacer::frame_ended() {
    if (QThread::currentThread() == thread()) cadence_.frame_ended(now_us());
}

}  // namespace nv::waveform::quick
