// RingAndChannel: a reader's ring from the real-time thread and its channel from ordinary threads,
// taken as one. Racing producers keep their own order, and a channel value never overtakes what the
// ring held before it was sent.
#include "async/ring_and_channel.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace nv::async {
namespace {

struct Item {
    int source = 0;  // 0 the ring, 1 and 2 the channel's two senders
    int n = 0;
};

TEST(RingAndChannel, RacingProducersKeepTheirOrderAndTheChannelNeverOvertakesTheRing) {
    constexpr int kCount = 20000;
    auto ring = std::make_shared<RealtimeHandoff<Item>>(64);
    auto [tx, rx] = core::make_channel<Item>();
    RingAndChannel<Item> inputs(ring, std::move(rx));
    // Sender 1 sends n only after the ring has taken n: its n must come after the ring's n.
    std::atomic<int> ring_pushed{-1};
    std::thread realtime([&] {
        for (int i = 0; i < kCount; ++i) {
            while (!ring->push({0, i})) std::this_thread::yield();
            ring_pushed.store(i, std::memory_order_release);
        }
    });
    std::thread after_ring([&, tx = tx] mutable {
        for (int i = 0; i < kCount; ++i) {
            while (ring_pushed.load(std::memory_order_acquire) < i) std::this_thread::yield();
            ASSERT_TRUE(tx.send({1, i}));
        }
    });
    std::thread other([&, tx = tx] mutable {
        for (int i = 0; i < kCount; ++i) ASSERT_TRUE(tx.send({2, i}));
    });
    tx.reset();
    std::map<int, int> next;  // the next n expected of each source
    int ring_seen = -1;
    for (;;) {
        auto got = inputs.receive([&](Item v) {
            ASSERT_EQ(v.n, next[v.source]) << "source " << v.source;
            ++next[v.source];
            if (v.source == 0) ring_seen = v.n;
            if (v.source == 1) {
                ASSERT_GE(ring_seen, v.n) << "a channel value overtook the ring";
            }
        });
        if (!got) {
            ASSERT_EQ(got.error(), core::RecvError::Disconnected);
            break;
        }
    }
    realtime.join();
    after_ring.join();
    other.join();
    // The ring's last values may come after the channel closed: take those too.
    ring->drain([&](Item v) { ASSERT_EQ(v.n, next[0]++); });
    EXPECT_EQ(next[0], kCount);
    EXPECT_EQ(next[1], kCount);
    EXPECT_EQ(next[2], kCount);
}

// The same rule at the one place it can break: a ring value that lands while the reader is in the
// middle of the channel's values still comes before a channel value sent after it.
TEST(RingAndChannel, ARingValueThatLandsMidDrainStillComesBeforeALaterChannelValue) {
    auto ring = std::make_shared<RealtimeHandoff<int>>(4);
    auto [tx, rx] = core::make_channel<int>();
    RingAndChannel<int> inputs(ring, std::move(rx));
    ASSERT_TRUE(tx.send(1));
    std::vector<int> got;
    ASSERT_TRUE(inputs.receive([&](int v) {
        got.push_back(v);
        if (v != 1) return;
        ASSERT_TRUE(ring->push(2));  // the ring first,
        ASSERT_TRUE(tx.send(3));     // then the channel
    }));
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(RingAndChannel, AStopOrATimeoutEndsTheWait) {
    auto ring = std::make_shared<RealtimeHandoff<int>>(4);
    auto [tx, rx] = core::make_channel<int>();
    RingAndChannel<int> inputs(ring, std::move(rx));
    EXPECT_EQ(inputs.receive([](int) {}, {}, std::chrono::milliseconds(10)).error(), core::RecvError::Timeout);
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    EXPECT_EQ(inputs.receive([](int) {}, stop.get_token()).error(), core::RecvError::Stopped);
    stopper.join();
    // A push wakes the wait.
    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (void)ring->push(7);
    });
    std::vector<int> got;
    EXPECT_TRUE(inputs.receive([&](int v) { got.push_back(v); }, {}, std::chrono::seconds(5)));
    pusher.join();
    EXPECT_EQ(got, std::vector<int>{7});
}

}  // namespace
}  // namespace nv::async
