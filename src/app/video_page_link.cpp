#include "app/video_page_link.h"

#include <atomic>

#include "app/update_client.h"

namespace nv::app {

namespace vo = waveform::video_out;

void link_video_page(const std::shared_ptr<vo::VideoOutShared>& shared, std::weak_ptr<vo::VideoPage> page) {
    std::weak_ptr<vo::VideoOutShared> weak_shared = shared;
    auto pending = std::make_shared<std::atomic<bool>>(false);  // a refresh waits in the loop
    shared->set_on_change([weak_shared, page, pending] {
        // Runs on the changing thread under the callback's lock: only post, and only once.
        if (pending->exchange(true)) return;
        const bool posted = post_to_ui_loop([weak_shared, page, pending] {
            // Cleared before reading: a change from here on posts the next refresh.
            pending->store(false);
            auto target = page.lock();
            auto state = weak_shared.lock();
            if (target && state) vo::video_out_status_text(*target, *state);
        });
        if (!posted) pending->store(false);
    });
}

vo::VideoPageForm HeldVideoPage::form() const {
    std::lock_guard lock(settings_->mutex);
    const auto& s = settings_->value;
    return {s.video_out_enabled, s.video_out_backend, s.video_out_device, s.video_out_mode,
            s.monitor_resolution == 1080 ? 1 : 0};
}

void HeldVideoPage::show(const vo::VideoPageView& view) {
    std::lock_guard lock(mutex_);
    view_ = view;
}

vo::VideoPageView HeldVideoPage::view() const {
    std::lock_guard lock(mutex_);
    return view_;
}

}  // namespace nv::app
