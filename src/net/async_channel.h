#pragma once
// Multi-producer, multi-consumer channel whose receivers wait inside the network runtime
// (a coroutine awaits `recv()`), while senders may live on any thread. Same counting rules
// as core::Channel: disconnected once every Sender or every Receiver is gone; a copied
// Receiver shares the queue. Senders never wait: a bounded channel refuses when full.
//
// A waiting receiver parks on a timer of its own executor; a send posts the timer's
// cancellation to that executor, so wake-ups always run on the receiver's thread.
#include <algorithm>
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/channel.h"

namespace nv::net {

using core::RecvError;
using core::SendError;

// The item of the stop channels.
struct Unit {
    bool operator==(const Unit&) const = default;
};

namespace detail {

struct AsyncWaiter;

struct AsyncWaitList {
    std::mutex mutex;
    std::vector<AsyncWaiter*> waiters;
    void wake_all_locked();
};

struct AsyncWaiter {
    AsyncWaiter(boost::asio::any_io_executor ex, std::shared_ptr<AsyncWaitList> list)
        : timer(ex, boost::asio::steady_timer::time_point::max()), list_(std::move(list)) {}
    ~AsyncWaiter() {
        // Deregister under the lock so a sender never touches a waiter that is gone.
        std::lock_guard lock(list_->mutex);
        std::erase(list_->waiters, this);
        alive_->store(false);
    }
    boost::asio::steady_timer timer;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

private:
    std::shared_ptr<AsyncWaitList> list_;
};

inline void AsyncWaitList::wake_all_locked() {
    for (AsyncWaiter* w : waiters) {
        // The posted handler checks that the waiter still exists when it runs (same thread).
        boost::asio::post(w->timer.get_executor(), [w, alive = w->alive_] {
            if (alive->load()) w->timer.cancel();
        });
    }
    waiters.clear();
}

template <typename T>
struct AsyncState {
    explicit AsyncState(std::size_t cap) : capacity(cap) {}
    std::shared_ptr<AsyncWaitList> wait = std::make_shared<AsyncWaitList>();  // its mutex guards all below
    std::deque<T> queue;
    std::size_t capacity;  // 0 = unbounded
    std::size_t senders = 0;
    std::size_t receivers = 0;
};

}  // namespace detail

template <typename T>
class AsyncSender {
public:
    AsyncSender() = default;
    explicit AsyncSender(std::shared_ptr<detail::AsyncState<T>> s) : state_(std::move(s)) { attach(); }
    AsyncSender(const AsyncSender& o) : state_(o.state_) { attach(); }
    AsyncSender(AsyncSender&& o) noexcept : state_(std::move(o.state_)) {}
    AsyncSender& operator=(AsyncSender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~AsyncSender() { detach(); }

    bool valid() const { return state_ != nullptr; }

    std::expected<void, SendError> try_send(T value) {
        if (!state_) return std::unexpected(SendError::Disconnected);
        std::lock_guard lock(state_->wait->mutex);
        if (state_->receivers == 0) return std::unexpected(SendError::Disconnected);
        if (state_->capacity != 0 && state_->queue.size() >= state_->capacity) return std::unexpected(SendError::Full);
        state_->queue.push_back(std::move(value));
        state_->wait->wake_all_locked();
        return {};
    }

    void reset() { detach(); }

private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->wait->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->wait->mutex);
            if (--state_->senders == 0) state_->wait->wake_all_locked();
        }
        state_.reset();
    }

    std::shared_ptr<detail::AsyncState<T>> state_;
};

template <typename T>
class AsyncReceiver {
public:
    AsyncReceiver() = default;
    explicit AsyncReceiver(std::shared_ptr<detail::AsyncState<T>> s) : state_(std::move(s)) { attach(); }
    AsyncReceiver(const AsyncReceiver& o) : state_(o.state_) { attach(); }
    AsyncReceiver(AsyncReceiver&& o) noexcept : state_(std::move(o.state_)) {}
    AsyncReceiver& operator=(AsyncReceiver o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~AsyncReceiver() { detach(); }

    bool valid() const { return state_ != nullptr; }

    std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::lock_guard lock(state_->wait->mutex);
        return take_locked();
    }

    // Waits on the calling coroutine's executor until an item arrives or every sender is gone.
    // Cancel-safe: a cancelled wait throws operation_aborted and leaves the queue untouched.
    boost::asio::awaitable<std::expected<T, RecvError>> recv() {
        if (!state_) co_return std::unexpected(RecvError::Disconnected);
        auto ex = co_await boost::asio::this_coro::executor;
        // One side of a race (`||`) reports a result that was ready at once only after a post,
        // when the other side may already have won; so take items only after a suspension.
        const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
        if (cancellation.slot().is_connected()) co_await boost::asio::post(ex, boost::asio::use_awaitable);
        for (;;) {
            // A wake-up and a cancellation can both be queued; the cancellation wins.
            const auto state = co_await boost::asio::this_coro::cancellation_state;
            if (state.cancelled() != boost::asio::cancellation_type::none)
                throw boost::system::system_error(boost::asio::error::operation_aborted);
            auto waiter = std::make_unique<detail::AsyncWaiter>(ex, state_->wait);
            {
                std::lock_guard lock(state_->wait->mutex);
                auto item = take_locked();
                if (item || item.error() == RecvError::Disconnected) co_return item;
                state_->wait->waiters.push_back(waiter.get());
            }
            boost::system::error_code ec;
            co_await waiter->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
        }
    }

    std::size_t size() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->wait->mutex);
        return state_->queue.size();
    }

    // Takes every queued item; returns how many there were.
    std::size_t drain() {
        std::size_t n = 0;
        while (try_recv()) ++n;
        return n;
    }

private:
    std::expected<T, RecvError> take_locked() {
        if (state_->queue.empty())
            return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->wait->mutex);
        ++state_->receivers;
    }
    void detach() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->wait->mutex);
            if (--state_->receivers == 0) state_->queue.clear();
        }
        state_.reset();
    }

    std::shared_ptr<detail::AsyncState<T>> state_;
};

template <typename T>
struct AsyncChannelPair {
    AsyncSender<T> sender;
    AsyncReceiver<T> receiver;
};

// capacity 0 = unbounded.
template <typename T>
AsyncChannelPair<T> make_async_channel(std::size_t capacity = 0) {
    auto state = std::make_shared<detail::AsyncState<T>>(capacity);
    return AsyncChannelPair<T>{AsyncSender<T>(state), AsyncReceiver<T>(state)};
}

}  // namespace nv::net
