#pragma once
// The Video page and the video-out service: the change callback posts a refresh of the page to
// the UI loop (nothing happens while there is no loop or once the page is gone). Refreshes are
// paced: one at most every kVideoPageRefreshGap and never a second while one waits in the loop,
// each showing the state as it is when it runs; so a helper that changes its status thousands of
// times a second costs the UI a few refreshes a second, and the page still ends on the latest.
// Until the Settings window shows the page, HeldVideoPage stands in for it: it reads the applied
// settings and keeps the last view.
#include <chrono>
#include <memory>
#include <mutex>

#include "app/shared_records.h"
#include "waveform/video_out/page.h"
#include "waveform/video_out/shared_state.h"

namespace nv::app {

inline constexpr std::chrono::milliseconds kVideoPageRefreshGap{100};

// Each link runs a small "video-page" thread that posts the refreshes; it stops when the
// service's callback is replaced or the service goes.
void link_video_page(const std::shared_ptr<waveform::video_out::VideoOutShared>& shared,
                     std::weak_ptr<waveform::video_out::VideoPage> page);

class HeldVideoPage final : public waveform::video_out::VideoPage {
public:
    explicit HeldVideoPage(std::shared_ptr<SharedSettings> settings) : settings_(std::move(settings)) {}
    waveform::video_out::VideoPageForm form() const override;
    void show(const waveform::video_out::VideoPageView& view) override;
    waveform::video_out::VideoPageView view() const;

private:
    std::shared_ptr<SharedSettings> settings_;
    mutable std::mutex mutex_;
    waveform::video_out::VideoPageView view_;
};

}  // namespace nv::app
