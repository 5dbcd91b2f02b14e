// RealtimeHandoff: what one thread pushes reaches the receiving runtime in order, a full ring drops
// and counts, and a close ends the receiver only after what was pushed before it (also a push and
// close that land between the receiver's drain and its look at closed).
#include "async/realtime_handoff.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "testsupport/eventually.h"

namespace nv::async {
namespace {

namespace asio = boost::asio;

TEST(RealtimeHandoff, EverythingPushedArrivesInOrderAndCloseEndsTheReceiverAfterIt) {
    asio::io_context io;
    RealtimeHandoff<int> handoff(64);
    std::vector<int> got;
    std::promise<void> ended;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await handoff.forward([&](int v) { got.push_back(v); });
            ended.set_value();
        },
        asio::detached);
    std::thread runtime([&] { io.run(); });
    // Pushes race the receiver's waits: a pause now and then lets it empty the ring, so nothing
    // is dropped and every wake-up path (before, during and after a wait) is taken.
    std::thread producer([&] {
        for (int i = 0; i < 20000; ++i) {
            while (!handoff.push(i)) {
                (void)handoff.take_dropped();
                std::this_thread::yield();
                // A dropped value is pushed again, so the order stays whole.
            }
        }
        handoff.close();
    });
    producer.join();
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    runtime.join();
    ASSERT_EQ(got.size(), 20000u);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
}

// Runs of held pushes, each ended by a wake, race the receiver's drains and waits: every value
// arrives in order, and the receiver wakes at most once per run.
TEST(RealtimeHandoff, ARunOfHeldPushesArrivesWholeAfterOneWake) {
    asio::io_context io;
    RealtimeHandoff<int> handoff(std::size_t{1} << 16);  // room for every value
    std::vector<int> got;
    std::atomic<int> arrived{0};
    int drains = 0;
    std::promise<void> ended;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await handoff.forward(
                [&](int v) {
                    got.push_back(v);
                    ++arrived;
                },
                [&] { ++drains; });
            ended.set_value();
        },
        asio::detached);
    std::thread runtime([&] { io.run(); });
    constexpr int kRuns = 5000;
    int value = 0;
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < 1 + run % 13; ++i) ASSERT_TRUE(handoff.push_held(value++));
        handoff.wake();
        if (run % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    handoff.wake();  // nothing held: no wake-up
    // Delivered by the wakes, before any close.
    ASSERT_TRUE(test::eventually([&] { return arrived.load() == value; }));
    handoff.close();
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    runtime.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(value));
    for (int i = 0; i < value; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
    // One drain at the start, one per wake at most, one after the close.
    EXPECT_LE(drains, kRuns + 2);
}

TEST(RealtimeHandoff, AFullRingDropsAndCountsWhatItCannotHold) {
    asio::io_context io;
    RealtimeHandoff<int> handoff(4);
    int pushed = 0;
    for (int i = 0; i < 10; ++i) pushed += handoff.push(i) ? 1 : 0;
    EXPECT_EQ(pushed, 4);
    EXPECT_EQ(handoff.take_dropped(), 6u);
    EXPECT_EQ(handoff.take_dropped(), 0u);
    handoff.close();
    std::vector<int> got;
    asio::co_spawn(io, handoff.forward([&](int v) { got.push_back(v); }), asio::detached);
    io.run();
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
}

// The producer's last push and its close land after the receiver has emptied the ring but before
// it looks at closed: a receiver that ends on that look without taking the ring once more loses it.
TEST(RealtimeHandoff, APushAndCloseBetweenTheDrainAndTheClosedCheckAreStillTaken) {
    asio::io_context io;
    RealtimeHandoff<int> handoff(4);
    ASSERT_TRUE(handoff.push(1));
    std::vector<int> got;
    int drains = 0;
    asio::co_spawn(io,
                   handoff.forward([&](int v) { got.push_back(v); },
                                   [&] {
                                       if (++drains != 1) return;
                                       (void)handoff.push(2);
                                       handoff.close();
                                   }),
                   asio::detached);
    io.run();
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

// A receiver that may take only so many per turn lets its runtime run between: a full ring
// never holds up what else is due there (the timing runtime's frame timer).
TEST(RealtimeHandoff, AReceiverTakesAtMostItsTurnThenLetsTheRuntimeRun) {
    asio::io_context io;
    RealtimeHandoff<int> handoff(8, 2);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(handoff.push(i));
    handoff.close();
    std::vector<int> got;
    asio::co_spawn(io, handoff.forward([&](int v) { got.push_back(v); }), asio::detached);
    asio::post(io, [&] { got.push_back(-1); });
    io.run();
    EXPECT_EQ(got, (std::vector<int>{0, 1, -1, 2, 3, 4, 5}));
}

// The blocking receiver's road: its descriptor turns readable on a push, and a drain takes in order.
TEST(RealtimeHandoff, ADrainOutsideARuntimeTakesInOrderAndClearsTheSignal) {
    RealtimeHandoff<int> handoff(8);
    pollfd fd{handoff.descriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&fd, 1, 0), 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(handoff.push(i));
    EXPECT_EQ(::poll(&fd, 1, 0), 1);
    std::vector<int> got;
    handoff.drain([&](int v) { got.push_back(v); });
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(::poll(&fd, 1, 0), 0);
}

}  // namespace
}  // namespace nv::async
