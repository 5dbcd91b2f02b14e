#pragma once
// Values between the real-time thread and an ordinary one, in either direction, without a lock the
// two share: a PolledRing, and an eventfd the receiving side waits on (in its own
// io_context, or in poll). A post to an io_context, or a channel's waker, takes a mutex its busy
// threads hold; one of them preempted while holding it would make the real-time thread wait out
// that thread's time slice (milliseconds on a loaded machine).
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "async/polled_ring.h"
#include "platform/event_fd.h"

namespace nv::async {

template <typename T>
class RealtimeHandoff {
public:
    // A receiving runtime takes at most `per_turn` values (0: all there are) before it lets the
    // rest of that runtime run, so a full ring cannot hold up a timer due meanwhile.
    explicit RealtimeHandoff(std::size_t capacity, std::size_t per_turn = 0) : ring_(capacity), per_turn_(per_turn) {}
    RealtimeHandoff(const RealtimeHandoff&) = delete;
    RealtimeHandoff& operator=(const RealtimeHandoff&) = delete;

    // From the one producing thread. False when the ring is full: this newest value is refused and
    // counted, what the ring holds stays.
    bool push(const T& value) {
        if (!ring_.push(value)) return false;
        event_.signal();
        return true;
    }
    // A run of values wakes the receiver once, not once per value (a write to the eventfd, and a
    // wake-up of the receiving thread, each): push_held each, then wake(). Until wake() the receiver
    // may not see them.
    bool push_held(const T& value) {
        if (!ring_.push(value)) return false;
        held_ = true;
        return true;
    }
    void wake() {
        if (!held_) return;
        held_ = false;
        event_.signal();
    }
    // The producer has ended: the receiver takes what is left and returns.
    void close() {
        closed_.store(true, std::memory_order_release);
        event_.signal();
    }
    bool closed() const { return closed_.load(std::memory_order_acquire); }
    // Values dropped since the last call (the receiving side reports them).
    std::uint64_t take_dropped() { return ring_.take_dropped(); }

    // On the receiving runtime, once: hands each value to `take` in order until closed. `take`
    // may return an awaitable, which is awaited before the next value. `between` runs after each
    // drain, before closed is looked at (tests race a close there).
    template <typename Take, typename Between = void (*)()>
    boost::asio::awaitable<void> forward(
        Take take, Between between = [] {}) {
        auto event = event_.waiter(co_await boost::asio::this_coro::executor);
        for (;;) {
            event_.clear();
            co_await drain_into(take);
            between();
            // What was pushed before the close is in the ring by now: take it, then end.
            if (closed()) {
                co_await drain_into(take);
                co_return;
            }
            co_await event.async_wait(boost::asio::posix::descriptor_base::wait_read, boost::asio::use_awaitable);
        }
    }

    // For a receiver outside a runtime: hands what the ring holds now to `take`, in order (what a
    // busy producer pushes meanwhile waits for the next call). Wait for `descriptor()` to be
    // readable (poll) before calling it again.
    template <typename Take>
    void drain(Take take) {
        event_.clear();
        ring_.drain(take, ring_.available());
    }
    int descriptor() const { return event_.descriptor(); }

private:
    template <typename Take>
    boost::asio::awaitable<void> drain_into(Take& take) {
        for (std::size_t taken = 0; ring_.available() > 0; ++taken) {
            if (per_turn_ != 0 && taken == per_turn_) {
                taken = 0;
                co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
            }
            T value = std::move(*ring_.pop());
            if constexpr (std::is_void_v<std::invoke_result_t<Take&, T>>) {
                take(std::move(value));
            } else {
                // Made on its own line: g++ 12 mis-handles temporaries in co_await.
                auto taking = take(std::move(value));
                co_await std::move(taking);
            }
        }
    }

    PolledRing<T> ring_;
    std::size_t per_turn_;
    bool held_ = false;  // the producer's: pushed since its last wake()
    platform::EventFd event_;
    std::atomic<bool> closed_{false};
};

}  // namespace nv::async
