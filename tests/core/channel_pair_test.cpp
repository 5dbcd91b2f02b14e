// try_send_pair: both items queued next to each other, or neither.
#include <gtest/gtest.h>

#include <thread>

#include "core/channel.h"

namespace nv::core {
namespace {

TEST(ChannelPair, BothOrNeither) {
    auto [tx, rx] = make_channel<int>(3);
    ASSERT_TRUE(tx.try_send(1));
    ASSERT_TRUE(tx.try_send(2));
    EXPECT_EQ(tx.try_send_pair(3, 4).error(), SendError::Full);  // room for one only
    EXPECT_EQ(rx.size(), 2u);
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_TRUE(tx.try_send_pair(3, 4));
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_EQ(rx.try_recv().value(), 3);
    EXPECT_EQ(rx.try_recv().value(), 4);

    auto [utx, urx] = make_channel<int>();  // unbounded: always room
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(utx.try_send_pair(i, -i));
    EXPECT_EQ(urx.size(), 200u);
    urx = {};
    EXPECT_EQ(utx.try_send_pair(1, 2).error(), SendError::Disconnected);
}

TEST(ChannelPair, TwoWaitingReceiversAreBothWoken) {
    auto [tx, rx] = make_channel<int>();
    auto other = rx;
    int a = 0, b = 0;
    std::thread t1([&] { a = rx.recv().value(); });
    std::thread t2([&] { b = other.recv().value(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(tx.try_send_pair(5, 6));
    t1.join();
    t2.join();
    EXPECT_EQ(a + b, 11);
}

// Senders of pairs on several threads: a receiver never sees a pair split by another item.
TEST(ChannelPair, PairsStayAdjacentAcrossSenders) {
    auto [tx, rx] = make_channel<int>(64);
    std::vector<std::thread> senders;
    for (int s = 1; s <= 4; ++s)
        senders.emplace_back([tx = tx, s]() mutable {
            for (int i = 0; i < 500;)
                if (tx.try_send_pair(s * 1000 + i, -(s * 1000 + i))) ++i;
        });
    int received = 0;
    while (received < 4 * 1000) {
        const int first = rx.recv().value();
        const int second = rx.recv().value();
        ASSERT_GT(first, 0);
        ASSERT_EQ(second, -first);
        received += 2;
    }
    for (auto& t : senders) t.join();
}

}  // namespace
}  // namespace nv::core
