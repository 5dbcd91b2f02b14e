#pragma once
// The Video page and the video-out service: the change callback posts a refresh of the page to
// the UI loop (nothing happens while there is no loop or once the page is gone). Refreshes are
// coalesced: while one waits in the loop no other is posted, and it shows the state as it is
// when it runs, so a helper that changes its status thousands of times a second costs one
// refresh at a time, not a queue of them. Until the Settings window shows the page,
// HeldVideoPage stands in for it: it reads the applied settings and keeps the last view.
#include <memory>
#include <mutex>

#include "app/shared_records.h"
#include "waveform/video_out/page.h"
#include "waveform/video_out/shared_state.h"

namespace nv::app {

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
