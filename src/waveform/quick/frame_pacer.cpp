#include "waveform/quick/frame_pacer.h"

#include <QQuickWindow>
#include <algorithm>

namespace nv::waveform::quick {

FramePacer::FramePacer(QQuickWindow* window) : QObject(window) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &FramePacer::beat);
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
        timer_.start();
}

void FramePacer::beat() {
    // All in one event: the window's next frame takes every item's change at once.
    std::erase_if(items_, [](const QPointer<QQuickItem>& p) { return p.isNull(); });
    for (const auto& item : items_) item->update();
    if (items_.empty()) timer_.stop();
}

}  // namespace nv::waveform::quick
