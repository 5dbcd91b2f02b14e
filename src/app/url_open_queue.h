#pragma once
// The Settings pages' links: the desktop's opener may take up to 10 s to answer, so addresses are
// opened one after another on a thread of their own ("url-opener"), never on the UI thread. A
// failure is logged ("Failed to open URL {}: {}"); nothing is shown.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/channel.h"
#include "core/worker.h"
#include "platform/child_reaper.h"

namespace nv::app {

class UrlOpenQueue {
public:
    using Opener = std::function<std::expected<void, std::string>(const std::string& url)>;

    // Without an opener: the desktop's (xdg-open).
    explicit UrlOpenQueue(Opener opener = {});
    ~UrlOpenQueue();
    UrlOpenQueue(const UrlOpenQueue&) = delete;
    UrlOpenQueue& operator=(const UrlOpenQueue&) = delete;

    // Returns at once.
    void open(std::string url);

private:
    std::shared_ptr<platform::ChildReaper> reaper_ = std::make_shared<platform::ChildReaper>();
    std::optional<core::Sender<std::string>> tx_;
    core::Worker worker_;  // last: joined before the rest goes
};

}  // namespace nv::app
