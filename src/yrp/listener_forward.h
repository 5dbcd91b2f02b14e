#pragma once
// The listener's re-send to the group in Broadcast mode, off the real-time thread. The listener
// copies each datagram into a free slot of this object's and hands the slot's number on a ring;
// the object's own ordinary thread sends what waits in batches and gives the slots back on a
// second ring. Neither side waits for the other or allocates per datagram: when the sending thread
// falls behind, a datagram finds no free slot and is dropped and counted.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "async/polled_ring.h"
#include "async/realtime_handoff.h"
#include "core/log.h"
#include "core/worker.h"
#include "platform/datagram_batch.h"

namespace nv::yrp {

class GroupForwarder {
public:
    // A LAN datagram fits in one Ethernet frame; a longer one is counted and not sent.
    static constexpr std::size_t kSlotBytes = 2048;
    // About 10 ms of a flood of 100,000 datagrams a second while the sending thread waits for a core.
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kBatch = 64;

    struct Counts {
        std::uint64_t forwarded = 0;
        std::uint64_t dropped = 0;   // no free slot: the sending thread was behind
        std::uint64_t too_long = 0;  // longer than a slot
        std::uint64_t failed = 0;    // refused by the kernel
    };

    // Sends nothing until start().
    explicit GroupForwarder(platform::DatagramSender sender, std::size_t slots = kSlots);
    // Sends what waits, then ends the sending thread.
    ~GroupForwarder();
    GroupForwarder(const GroupForwarder&) = delete;
    GroupForwarder& operator=(const GroupForwarder&) = delete;

    void start();

    // Runs on the real-time network thread: one copy and one ring push. The sending thread is
    // woken by wake(), once after a run of offers.
    void offer(std::span<const std::uint8_t> datagram);
    void wake() { waiting_.wake(); }

    // Cumulative, read from any thread.
    Counts counts() const;

private:
    struct Slot {
        std::uint16_t index = 0;
        std::uint16_t size = 0;
    };

    std::uint8_t* slot_bytes(std::uint16_t index) { return slab_.get() + std::size_t{index} * kSlotBytes; }
    // On the sending thread.
    void take(Slot slot);
    void flush();
    void report();

    std::unique_ptr<std::uint8_t[]> slab_;
    async::RealtimeHandoff<Slot> waiting_;  // real-time thread -> sending thread
    async::PolledRing<std::uint16_t> free_;  // sending thread -> real-time thread
    platform::DatagramSender sender_;
    std::unique_ptr<std::uint16_t[]> in_batch_;
    std::size_t batch_count_ = 0;
    std::atomic<std::uint64_t> forwarded_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> too_long_{0};
    std::atomic<std::uint64_t> failed_{0};
    // The sending thread's: what it has logged so far, one line per interval of each kind.
    std::uint64_t reported_dropped_ = 0;
    std::uint64_t reported_too_long_ = 0;
    log::RateLimit behind_;
    log::RateLimit refused_;
    core::Worker worker_;
};

}  // namespace nv::yrp
