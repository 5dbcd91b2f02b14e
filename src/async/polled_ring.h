#pragma once
// A bounded single-producer ring that its one consumer polls at its own pace, with no wake-up: the
// producer never makes a call the consumer's thread could be made to wait on (no mutex, no
// syscall), which is what a real-time consumer needs from an ordinary producer.
#include <atomic>
#include <boost/lockfree/spsc_queue.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace nv::async {

template <typename T>
class PolledRing {
public:
    explicit PolledRing(std::size_t capacity) : ring_(capacity) {}
    PolledRing(const PolledRing&) = delete;
    PolledRing& operator=(const PolledRing&) = delete;

    // From the one producing thread. False when the ring is full: this newest value is refused and
    // counted, what the ring holds stays.
    bool push(const T& value) {
        if (!ring_.push(value)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        return true;
    }

    // From the one consuming thread: hands at most `max` values to `take`, oldest first; returns
    // how many. The rest wait for the next call.
    template <typename Take>
    std::size_t drain(Take&& take, std::size_t max) {
        std::size_t taken = 0;
        for (; taken < max && ring_.read_available() > 0; ++taken) {
            take(std::move(ring_.front()));
            ring_.pop();
        }
        return taken;
    }
    // From the consuming thread: the oldest value, if any.
    std::optional<T> pop() {
        if (ring_.read_available() == 0) return std::nullopt;
        std::optional<T> value(std::move(ring_.front()));
        ring_.pop();
        return value;
    }
    // From the consuming thread: how many values wait now.
    std::size_t available() const { return ring_.read_available(); }

    // Values refused since the last call.
    std::uint64_t take_dropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

private:
    boost::lockfree::spsc_queue<T> ring_;
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace nv::async
