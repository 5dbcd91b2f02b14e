#include "waveform/video_out/shared_state.h"

namespace nv::waveform::video_out {

VideoOutShared::VideoOutShared() {
    auto [tx, rx] = core::make_bounded_channel<TickSignal>(kTickSlots);
    tick_sender = std::move(tx);
    ticks = std::move(rx);
}

void VideoOutShared::set_status(VideoOutStatus next) {
    const bool changed = status.with([&](VideoOutStatus& current) {
        if (current == next) return false;
        current = std::move(next);
        return true;
    });
    if (changed) notify_changed();
}

void VideoOutShared::notify_changed() {
    on_change_.with([](const std::function<void()>& callback) {
        if (callback) callback();
    });
}

void VideoOutShared::set_on_change(std::function<void()> callback) { on_change_.set(std::move(callback)); }

}  // namespace nv::waveform::video_out
