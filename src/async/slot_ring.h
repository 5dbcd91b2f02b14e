#pragma once
// A bounded single-producer, single-consumer ring that moves values in and out rather than copying
// them (boost's spsc_queue copies on push, which would allocate a second time for every string a
// value carries). Values live in slots made once; two rings of slot numbers pass each slot from the
// producer to the consumer and back. Neither side locks or waits, and the consumer leaves each slot
// empty, so the producer never frees what a value held.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "async/polled_ring.h"

namespace nv::async {

template <typename T>
class SlotRing {
public:
    explicit SlotRing(std::size_t capacity)
        : slots_(std::make_unique<std::optional<T>[]>(capacity)), waiting_(capacity), free_(capacity) {
        for (std::size_t i = 0; i < capacity; ++i) (void)free_.push(static_cast<std::uint32_t>(i));
    }
    SlotRing(const SlotRing&) = delete;
    SlotRing& operator=(const SlotRing&) = delete;

    // From the one producing thread. False when every slot is taken: `value` is left as it was,
    // and counted.
    bool push(T&& value) {
        const auto index = free_.pop();
        if (!index) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots_[*index].emplace(std::move(value));
        (void)waiting_.push(*index);  // it has room for every slot
        return true;
    }

    // From the one consuming thread: hands at most `max` values to `take`, oldest first; returns
    // how many.
    template <typename Take>
    std::size_t drain(Take&& take, std::size_t max = SIZE_MAX) {
        return waiting_.drain(
            [&](std::uint32_t index) {
                auto& slot = slots_[index];
                take(std::move(*slot));
                slot.reset();
                (void)free_.push(index);
            },
            max);
    }
    // From the consuming thread: how many values wait now.
    std::size_t available() const { return waiting_.available(); }

    // Values refused so far, from any thread.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<std::optional<T>[]> slots_;
    PolledRing<std::uint32_t> waiting_;  // producer -> consumer
    PolledRing<std::uint32_t> free_;     // consumer -> producer
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace nv::async
