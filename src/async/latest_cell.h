#pragma once
// A latest-value cell: one writer, any number of readers that see only the newest value and
// can wait for a change. Readers on the network runtime poll `changed()` after being woken
// through `wait_changed()`; the version counts the writes.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "async/channel.h"

namespace nv::async {

template <typename T>
class LatestCell {
public:
    explicit LatestCell(T initial = T{}) : value_(std::move(initial)) {}

    void replace(T value) {
        std::vector<core::Sender<Unit>> wake;
        {
            std::lock_guard lock(mutex_);
            value_ = std::move(value);
            ++version_;
            wake.swap(waiters_);
        }
        for (auto& w : wake) (void)w.try_send(Unit{});
    }

    // Replaces the value only when it differs; returns whether it did.
    bool replace_if_changed(T value) {
        {
            std::lock_guard lock(mutex_);
            if (value_ == value) return false;
        }
        replace(std::move(value));
        return true;
    }

    std::pair<T, std::uint64_t> read() const {
        std::lock_guard lock(mutex_);
        return {value_, version_};
    }

    std::uint64_t version() const {
        std::lock_guard lock(mutex_);
        return version_;
    }

    // Waits until the version differs from `seen`.
    boost::asio::awaitable<void> wait_changed(std::uint64_t seen) {
        AsyncReceiver<Unit> rx;
        {
            std::lock_guard lock(mutex_);
            if (version_ != seen) co_return;
            // Waits given up (a lost race, a cancelled task) leave their sender behind; drop
            // them here, or a value that rarely changes collects one per wait.
            std::erase_if(waiters_, [](const core::Sender<Unit>& w) { return w.is_disconnected(); });
            auto ch = make_async_channel<Unit>(1);
            waiters_.push_back(std::move(ch.sender));
            rx = std::move(ch.receiver);
        }
        (void)co_await rx.recv();
    }

private:
    mutable std::mutex mutex_;
    T value_;
    std::uint64_t version_ = 0;
    std::vector<core::Sender<Unit>> waiters_;
};

}  // namespace nv::async
