// wait_for_stop: a stop request from any thread wakes the waiting coroutine on its own executor,
// and a race against other work loses nothing.
#include "async/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <variant>

#include "async/channel.h"

namespace nv::async {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

TEST(WaitForStop, StopFromAnotherThreadWakesTheWaiterOnItsThread) {
    asio::io_context io;
    std::stop_source stop;
    std::promise<std::thread::id> woke;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await wait_for_stop(stop.get_token());
            woke.set_value(std::this_thread::get_id());
        },
        asio::detached);
    std::thread runtime([&] { io.run(); });
    std::this_thread::sleep_for(20ms);
    std::thread([&] { stop.request_stop(); }).join();
    auto f = woke.get_future();
    ASSERT_EQ(f.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(f.get(), runtime.get_id());
    runtime.join();
}

TEST(WaitForStop, AStopRequestedBeforeTheWaitEndsItAtOnce) {
    asio::io_context io;
    std::stop_source stop;
    stop.request_stop();
    bool done = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await wait_for_stop(stop.get_token());
            done = true;
        },
        asio::detached);
    io.run_for(1s);
    EXPECT_TRUE(done);
}

TEST(WaitForStop, RacedAgainstAReceiveEitherSideWinsCleanly) {
    for (bool stop_first : {true, false}) {
        asio::io_context io;
        auto work = asio::make_work_guard(io);
        std::stop_source stop;
        auto items = make_async_channel<int>();
        std::promise<std::size_t> winner;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                auto r = co_await (wait_for_stop(stop.get_token()) || items.receiver.recv());
                winner.set_value(r.index());
            },
            asio::detached);
        std::thread runtime([&] { io.run(); });
        std::this_thread::sleep_for(20ms);
        if (stop_first)
            stop.request_stop();
        else
            ASSERT_TRUE(items.sender.try_send(5));
        auto f = winner.get_future();
        ASSERT_EQ(f.wait_for(2s), std::future_status::ready) << stop_first;
        EXPECT_EQ(f.get(), stop_first ? 0u : 1u);
        if (stop_first) {
            // The item sent after the stop won stays for the next receiver.
            ASSERT_TRUE(items.sender.try_send(6));
            EXPECT_EQ(items.receiver.size(), 1u);
        }
        // A stop after the wait has gone reaches nothing.
        stop.request_stop();
        work.reset();
        runtime.join();
    }
}

TEST(PostOnStop, RunsOnTheExecutorOnlyWhileItLives) {
    asio::io_context io;
    std::stop_source stop;
    int calls = 0;
    {
        PostOnStop gone(stop.get_token(), io.get_executor(), [&] { ++calls; });
    }
    std::optional<PostOnStop> kept;
    kept.emplace(stop.get_token(), io.get_executor(), [&] { ++calls; });
    stop.request_stop();
    EXPECT_EQ(calls, 0);  // posted, not run on the requesting thread
    io.run();
    EXPECT_EQ(calls, 1);

    // Posted but dropped before the executor ran it.
    std::stop_source second;
    std::optional<PostOnStop> dropped;
    dropped.emplace(second.get_token(), io.get_executor(), [&] { ++calls; });
    second.request_stop();
    dropped.reset();
    io.restart();
    io.run();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace nv::async
