#include "waveform/quick/frame_pacer.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <chrono>

namespace nv::waveform::quick {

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
    if (event->type() == QEvent::UpdateRequest && watched == parent()) {
        const PacerCore::Steps steps = core_.update_request(now_us());
        carry_out(steps);
        if (steps.hold) return true;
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

void FramePacer::set_refresh_rate(double hz) { carry_out(core_.set_period(period_for_refresh_rate(hz), now_us())); }

void FramePacer::want(QQuickItem* item, bool on) {
    std::erase_if(items_, [item](const QPointer<QQuickItem>& p) { return p.isNull() || p == item; });
    if (on && item) items_.emplace_back(item);
    carry_out(core_.items_changed(core_.items, items_.size(), now_us()));
}

void FramePacer::prune() {
    std::erase_if(items_, [](const QPointer<QQuickItem>& p) { return p.isNull(); });
    core_.items = items_.size();
}

void FramePacer::carry_out(const PacerCore::Steps& steps) {
    if (steps.update_items)
        for (const auto& item : items_)
            if (item) item->update();
    if (steps.stop_timer) timer_.stop();
    if (steps.arm_ms >= 0) timer_.start(std::chrono::milliseconds(steps.arm_ms));
    if (!steps.send_update) return;
    const QPointer<FramePacer> alive(this);
    core_.drawing = true;
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(parent(), &update);
    if (alive) core_.drawing = false;
}

void FramePacer::beat() {
    prune();
    carry_out(core_.beat(now_us()));
}

void FramePacer::frame_started() { carry_out(core_.frame_started(now_us())); }

void FramePacer::synced() {
    const bool other_thread = QThread::currentThread() != thread();
    const bool software = !other_thread && static_cast<QQuickWindow*>(parent())->rendererInterface()->graphicsApi() ==
                                               QSGRendererInterface::Software;
    if (!other_thread) prune();
    carry_out(core_.synced(now_us(), other_thread, software));
}

void FramePacer::frame_ended() { core_.frame_ended(now_us(), QThread::currentThread() != thread()); }

}  // namespace nv::waveform::quick
