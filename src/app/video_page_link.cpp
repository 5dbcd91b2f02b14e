#include "app/video_page_link.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/update_client.h"
#include "core/worker.h"

namespace nv::app {

namespace vo = waveform::video_out;

namespace {

// Paces the page's refreshes: a change wakes it, it posts one refresh, then it waits the gap
// before it posts the next, however many changes came meanwhile. A posted refresh reads the
// state when it runs, so the page ends on the latest; and while one still waits in the loop, no
// other is posted.
class RefreshPacer {
public:
    RefreshPacer(std::weak_ptr<vo::VideoOutShared> shared, std::weak_ptr<vo::VideoPage> page)
        : shared_(std::move(shared)), page_(std::move(page)),
          worker_("video-page", [this](std::stop_token stop) { run(stop); }) {}

    // On the changing thread, under the service's callback lock: only a flag and a wake-up.
    void changed() {
        {
            std::lock_guard lock(mutex_);
            changed_ = true;
        }
        wake_.notify_one();
    }

private:
    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            {
                std::unique_lock lock(mutex_);
                if (!wake_.wait(lock, stop, [this] { return changed_; })) return;
                changed_ = false;
            }
            if (!pending_->exchange(true)) {
                const bool posted = post_to_ui_loop([shared = shared_, page = page_, pending = pending_] {
                    // Cleared before reading: a change from here on brings the next refresh.
                    pending->store(false);
                    auto target = page.lock();
                    auto state = shared.lock();
                    if (target && state) vo::video_out_status_text(*target, *state);
                });
                if (!posted) pending_->store(false);
            }
            if (!core::sleep_for(stop, kVideoPageRefreshGap)) return;
        }
    }

    std::weak_ptr<vo::VideoOutShared> shared_;
    std::weak_ptr<vo::VideoPage> page_;
    std::shared_ptr<std::atomic<bool>> pending_ = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool changed_ = false;
    core::Worker worker_;  // last: stopped and joined before the rest goes
};

}  // namespace

void link_video_page(const std::shared_ptr<vo::VideoOutShared>& shared, std::weak_ptr<vo::VideoPage> page) {
    auto pacer = std::make_shared<RefreshPacer>(shared, std::move(page));
    shared->set_on_change([pacer] { pacer->changed(); });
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
