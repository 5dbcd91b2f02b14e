#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <thread>
#include <vector>

#include "core/channel.h"

using namespace std::chrono_literals;
using nv::core::make_channel;
using nv::core::RecvError;
using nv::core::WakerRegistration;

TEST(ChannelWaker, CalledAfterEveryPushAndOnCloseOutsideTheLock) {
    auto ch = make_channel<int>();
    std::vector<std::expected<int, RecvError>> seen;
    // Taking the item inside the waker deadlocks if the waker runs under the channel's lock.
    WakerRegistration reg = ch.receiver.add_waker([&] { seen.push_back(ch.receiver.try_recv()); });
    ASSERT_TRUE(ch.sender.try_send(1));
    ASSERT_TRUE(ch.sender.send(2));
    auto second = ch.sender;
    second.reset();  // not the last sender: no wake-up
    ch.sender.reset();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].value(), 1);
    EXPECT_EQ(seen[1].value(), 2);
    EXPECT_EQ(seen[2].error(), RecvError::Disconnected);
}

TEST(ChannelWaker, CalledWhenTheLastReceiverGoes) {
    auto ch = make_channel<int>();
    int calls = 0;
    WakerRegistration reg = ch.receiver.add_waker([&] { ++calls; });
    auto other = ch.receiver;
    other = {};
    EXPECT_EQ(calls, 0);
    ch.receiver = {};
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ch.sender.is_disconnected());
}

TEST(ChannelWaker, RemovalWaitsForACallInFlightAndStopsLaterCalls) {
    auto ch = make_channel<int>();
    std::atomic<int> calls = 0;
    std::atomic<bool> in_call = false;
    std::atomic<bool> release = false;
    std::atomic<bool> removed = false;
    WakerRegistration reg = ch.receiver.add_waker([&] {
        ++calls;
        in_call = true;
        while (!release) std::this_thread::yield();
    });
    std::jthread pusher([&] { ASSERT_TRUE(ch.sender.try_send(1)); });
    while (!in_call) std::this_thread::yield();
    std::jthread remover([&] {
        reg.reset();
        removed = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(removed);  // the waker is still running: its captures must stay alive
    release = true;
    pusher.join();
    remover.join();
    EXPECT_TRUE(removed);
    ASSERT_TRUE(ch.sender.try_send(2));
    EXPECT_EQ(calls, 1);
}

TEST(ChannelWaker, AWakerMayRemoveItself) {
    auto ch = make_channel<int>();
    int calls = 0;
    WakerRegistration reg;
    reg = ch.receiver.add_waker([&] {
        ++calls;
        reg.reset();
    });
    ASSERT_TRUE(ch.sender.try_send(1));
    ASSERT_TRUE(ch.sender.try_send(2));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(reg.active());
}
