// RealtimeHandoff: what one thread pushes reaches the receiving runtime in order, a full ring drops
// and counts, and a close ends the receiver only after what was pushed before it.
#include "async/realtime_handoff.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace nv::async
