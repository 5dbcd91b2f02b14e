#include "app/url_open_queue.h"

#include "core/log.h"
#include "platform/url_opener.h"

namespace nv::app {

UrlOpenQueue::UrlOpenQueue(Opener opener) {
    if (!opener)
        opener = [reaper = reaper_](const std::string& url) { return platform::open_url(url, *reaper); };
    auto [tx, rx] = core::make_channel<std::string>();
    tx_ = std::move(tx);
    worker_ = core::Worker("url-opener", [rx = std::move(rx), opener = std::move(opener)](std::stop_token stop) mutable {
        while (auto url = rx.recv(stop)) {
            if (auto opened = opener(*url); !opened)
                log::error(log::kApp, "Failed to open URL {}: {}", log::escape_control(*url), log::escape_control(opened.error()));
        }
    });
}

UrlOpenQueue::~UrlOpenQueue() {
    // Addresses still queued are dropped: the program is ending.
    tx_.reset();
    worker_.request_stop();
}

void UrlOpenQueue::open(std::string url) {
    if (tx_) (void)tx_->send(std::move(url));
}

}  // namespace nv::app
