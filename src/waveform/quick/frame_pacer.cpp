#include "waveform/quick/frame_pacer.h"

#include <QQuickWindow>
#include <QThread>
#include <algorithm>
#include <chrono>

namespace nv::waveform::quick {
namespace {

// A timer counts whole milliseconds: rounded down, a request goes out early rather than late (its
// frame then falls a little before the slot's time, which keeps the grid).
std::chrono::milliseconds whole_ms(std::int64_t us) { return std::chrono::milliseconds(us / 1000); }

}  // namespace

FramePacer::FramePacer(QQuickWindow* window) : QObject(window) {
    clock_.start();
    cadence_.period_us = kPeriodUs;
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FramePacer::beat);
    // A frame's steps. afterAnimating comes on the GUI thread from every render loop; the others
    // do with the basic and software loops, and are left alone when they come from a render thread.
    connect(window, &QQuickWindow::afterAnimating, this, &FramePacer::frame_started, Qt::DirectConnection);
    connect(window, &QQuickWindow::afterSynchronizing, this, &FramePacer::synced, Qt::DirectConnection);
    connect(window, &QQuickWindow::afterFrameEnd, this, &FramePacer::frame_ended, Qt::DirectConnection);
}

FramePacer* FramePacer::of(QQuickWindow* window) {
    if (!window) return nullptr;
    if (auto* found = window->findChild<FramePacer*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    return new FramePacer(window);
}

void FramePacer::want(QQuickItem* item, bool on) {
    std::erase_if(items_, [item](const QPointer<QQuickItem>& p) { return p.isNull() || p == item; });
    if (on && item) items_.emplace_back(item);
    if (items_.empty())
        timer_.stop();
    else if (!timer_.isActive())
        timer_.start(whole_ms(cadence_.delay_us(now_us())));
}

void FramePacer::request() {
    // All in one event: the window's next frame takes every item's change at once.
    std::erase_if(items_, [](const QPointer<QQuickItem>& p) { return p.isNull(); });
    if (items_.empty()) return;
    cadence_.requested(now_us());
    for (const auto& item : items_) item->update();
    // Should no frame come of it (nothing was dirty after all), beat again a period on.
    timer_.start(whole_ms(kPeriodUs));
}

void FramePacer::beat() {
    // A request made from within the last frame is still on its way.
    if (cadence_.waiting() && now_us() - cadence_.requested_us < kPeriodUs) {
        timer_.start(whole_ms(kPeriodUs));
        return;
    }
    request();
}

void FramePacer::frame_started() {
    const std::int64_t now = now_us();
    cadence_.frame_started(now);
    if (!items_.empty()) timer_.start(whole_ms(cadence_.delay_us(now)));
}

void FramePacer::synced() {
    if (QThread::currentThread() != thread()) return;
    // Every item has synced by now, so an update marks it for the next frame.
    const std::int64_t now = now_us();
    cadence_.synced(now);
    if (!items_.empty() && cadence_.ask_within_frame(now)) request();
}

void FramePacer::frame_ended() {
    if (QThread::currentThread() != thread()) return;
    cadence_.frame_ended(now_us());
}

}  // namespace nv::waveform::quick
