#include "platform/child_reaper.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace nv::platform {
namespace {

// How often ended children are looked for while some run.
constexpr std::chrono::milliseconds kCheckEvery{250};

}  // namespace

ChildReaper::~ChildReaper() {
    worker_.request_stop();
    worker_.join();
    std::lock_guard lock(mutex_);
    for (auto& child : children_) {
        (void)child.try_wait();
        child.disown();
    }
}

void ChildReaper::adopt(ChildProcess child) {
    std::lock_guard lock(mutex_);
    children_.push_back(std::move(child));
    if (!worker_.joinable()) {
        try {
            worker_ = core::Worker("child-reaper", [this](std::stop_token stop) { run(std::move(stop)); });
        } catch (const std::system_error&) {
            // No thread: reaped as far as can be when the next child comes or the reaper goes.
            std::erase_if(children_, [](ChildProcess& c) { return c.try_wait().has_value(); });
        }
    }
    wake_.notify_all();
}

std::size_t ChildReaper::pending() const {
    std::lock_guard lock(mutex_);
    return children_.size();
}

void ChildReaper::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        std::erase_if(children_, [](ChildProcess& c) { return c.try_wait().has_value(); });
        if (children_.empty())
            wake_.wait(lock, stop, [this] { return !children_.empty(); });
        else
            wake_.wait_for(lock, stop, kCheckEvery, [] { return false; });
    }
}

}  // namespace nv::platform
