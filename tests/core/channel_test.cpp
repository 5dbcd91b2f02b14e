#include "core/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using nv::core::make_channel;
using nv::core::RecvError;
using nv::core::SendError;

TEST(Channel, DeliversInOrderAndDisconnectsWhenLastSenderGoes) {
    auto [tx, rx] = make_channel<int>();
    auto tx2 = tx;
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx2.send(2));
    { auto drop = std::move(tx); }
    EXPECT_EQ(rx.recv().value(), 1);
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);  // tx2 still alive
    ASSERT_TRUE(tx2.send(3));
    ASSERT_TRUE(tx2.send(4));
    { auto drop = std::move(tx2); }
    // Items queued before the close are still delivered, then the channel reports closed.
    EXPECT_EQ(rx.recv().value(), 3);
    EXPECT_EQ(rx.recv().value(), 4);
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, SendFailsOnceEveryReceiverIsGone) {
    auto [tx, rx] = make_channel<int>(1);
    auto rx2 = rx;
    { auto drop = std::move(rx); }
    EXPECT_TRUE(tx.try_send(1));
    { auto drop = std::move(rx2); }
    EXPECT_EQ(tx.try_send(2).error(), SendError::Disconnected);
    EXPECT_EQ(tx.send(2).error(), SendError::Disconnected);
    EXPECT_TRUE(tx.is_disconnected());
}

TEST(Channel, BoundedTrySendAndDeadline) {
    auto [tx, rx] = make_channel<int>(2);
    EXPECT_TRUE(tx.try_send(1));
    EXPECT_TRUE(tx.try_send(2));
    EXPECT_EQ(tx.try_send(3).error(), SendError::Full);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(tx.send_timeout(3, 30ms).error(), SendError::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
    EXPECT_EQ(rx.recv().value(), 1);
    EXPECT_TRUE(tx.send_timeout(3, 30ms));
    EXPECT_EQ(rx.size(), 2u);
}

TEST(Channel, BlockedSenderWakesWhenRoomAppearsOrReceiverGoes) {
    auto [tx, rx] = make_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::thread t([&] { EXPECT_TRUE(tx.send(2)); });
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(rx.recv().value(), 1);
    t.join();
    EXPECT_EQ(rx.recv().value(), 2);

    ASSERT_TRUE(tx.send(3));
    std::thread t2([tx2 = tx]() mutable { EXPECT_EQ(tx2.send(4).error(), SendError::Disconnected); });
    std::this_thread::sleep_for(10ms);
    { auto drop = std::move(rx); }
    t2.join();
}

TEST(Channel, RecvTimeoutAndWakeOnClose) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.recv_timeout(20ms).error(), RecvError::Timeout);
    std::thread t([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(10ms);
        auto drop = std::move(tx);
    });
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
    t.join();
}

TEST(Channel, ManyProducersManyConsumersTakeEachItemOnce) {
    constexpr int producers = 8, per = 5000;
    auto [tx, rx] = make_channel<int>(64);
    std::vector<std::thread> threads;
    std::vector<std::vector<int>> got(3);
    for (int c = 0; c < 3; ++c)
        threads.emplace_back([&got, c, r = rx]() mutable {
            while (auto v = r.recv()) got[c].push_back(*v);
        });
    { auto drop = std::move(rx); }
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([p, s = tx]() mutable {
            for (int i = 0; i < per; ++i) ASSERT_TRUE(s.send(p * per + i));
        });
    { auto drop = std::move(tx); }
    for (auto& t : threads) t.join();
    std::vector<int> all;
    for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(producers * per));
    for (int i = 0; i < producers * per; ++i) ASSERT_EQ(all[i], i);
}
