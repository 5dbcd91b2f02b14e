#pragma once
// Wakes every waiter at once. A waiter reads the epoch before it tests its condition and then
// waits on that epoch, so a wake-up between the test and the wait is never lost. Any thread may
// notify; waiters are coroutines on their own executors.
#include <boost/asio/awaitable.hpp>
#include <cstdint>

#include "async/channel.h"
#include "async/latest_cell.h"

namespace nv::link {

class Notify {
public:
    std::uint64_t epoch() const { return cell_.version(); }
    void notify_waiters() { cell_.replace(async::Unit{}); }
    // Completes once a notification came after `seen` was read.
    boost::asio::awaitable<void> wait(std::uint64_t seen) {
        auto waiting = cell_.wait_changed(seen);
        co_await std::move(waiting);
    }

private:
    async::LatestCell<async::Unit> cell_;
};

}  // namespace nv::link
