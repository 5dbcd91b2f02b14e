#pragma once
// Values from a real-time thread to a coroutine of an ordinary runtime, without a lock the two
// share: a bounded single-producer ring, and an eventfd the receiving side waits on in its own
// io_context. A post to that io_context, or a channel's waker, takes a mutex its busy ordinary
// threads hold; one of them preempted while holding it would make the real-time thread wait out
// that thread's time slice (milliseconds on a loaded machine).
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/lockfree/spsc_queue.hpp>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/event_fd.h"

namespace nv::async {

template <typename T>
class RealtimeHandoff {
public:
    explicit RealtimeHandoff(std::size_t capacity) : ring_(capacity) {}
    RealtimeHandoff(const RealtimeHandoff&) = delete;
    RealtimeHandoff& operator=(const RealtimeHandoff&) = delete;

    // From the one producing thread. False when the ring is full: the value is dropped, counted.
    bool push(const T& value) {
        if (!ring_.push(value)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        event_.signal();
        return true;
    }
    // The producer has ended: the receiver takes what is left and returns.
    void close() {
        closed_.store(true, std::memory_order_release);
        event_.signal();
    }
    // Values dropped since the last call (the receiving side reports them).
    std::uint64_t take_dropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

    // On the receiving runtime, once: hands each value to `take` in order until closed.
    template <typename Take>
    boost::asio::awaitable<void> forward(Take take) {
        auto event = event_.waiter(co_await boost::asio::this_coro::executor);
        for (;;) {
            // Closed is read before the ring is emptied, so nothing pushed before close is left.
            const bool closed = closed_.load(std::memory_order_acquire);
            event_.clear();
            ring_.consume_all([&](const T& value) { take(T(value)); });
            if (closed) co_return;
            co_await event.async_wait(boost::asio::posix::descriptor_base::wait_read, boost::asio::use_awaitable);
        }
    }

private:
    boost::lockfree::spsc_queue<T> ring_;
    platform::EventFd event_;
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace nv::async
