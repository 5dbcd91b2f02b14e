// A receive that loses a `||` race must leave its item in the channel (a dropped stop would
// leave a runtime running), and a wake-up from another thread must never be lost.
#include "async/channel.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace nv::async {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

using RaceResult = std::variant<std::expected<int, core::RecvError>, std::expected<Unit, core::RecvError>>;

struct Race {
    AsyncChannelPair<int> items = make_async_channel<int>();
    AsyncChannelPair<Unit> stop = make_async_channel<Unit>();
    std::optional<RaceResult> result;

    void start(asio::io_context& io) {
        asio::co_spawn(
            io,
            [this]() -> asio::awaitable<void> {
                auto r = co_await (items.receiver.recv() || stop.receiver.recv());
                result = std::move(r);
            },
            asio::detached);
    }
};

TEST(AsyncChannelRace, ItemsReadyBeforeTheRaceAreTakenByOneSideOnly) {
    asio::io_context io;
    Race race;
    ASSERT_TRUE(race.items.sender.try_send(7));
    ASSERT_TRUE(race.stop.sender.try_send(Unit{}));
    race.start(io);
    io.run();

    ASSERT_TRUE(race.result.has_value());
    ASSERT_EQ(race.result->index(), 0u);
    EXPECT_EQ(std::get<0>(*race.result).value(), 7);
    EXPECT_EQ(race.stop.receiver.size(), 1u);  // the losing side took nothing
    EXPECT_EQ(race.items.receiver.size(), 0u);
}

TEST(AsyncChannelRace, WakeUpQueuedBehindTheWinnersLeavesTheItemQueued) {
    asio::io_context io;
    Race race;
    race.start(io);
    io.poll();  // both sides park
    ASSERT_FALSE(race.result.has_value());

    // Both wake-ups are queued in one turn; the stop's runs first and wins, and the item side
    // wakes only after it was cancelled.
    ASSERT_TRUE(race.stop.sender.try_send(Unit{}));
    ASSERT_TRUE(race.items.sender.try_send(42));
    io.run();

    ASSERT_TRUE(race.result.has_value());
    EXPECT_EQ(race.result->index(), 1u);
    EXPECT_EQ(race.items.receiver.try_recv().value(), 42);
}

TEST(AsyncChannelRace, RepeatedRacesLoseNothing) {
    // A loop like the network thread's: commands and a stop, all sent up front.
    auto items = make_async_channel<int>();
    auto stop = make_async_channel<Unit>();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(items.sender.try_send(i));
    ASSERT_TRUE(stop.sender.try_send(Unit{}));
    std::vector<int> got;
    bool stopped = false;
    asio::io_context io;  // declared last: a loop still parked is destroyed before what it uses
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            while (!stopped) {
                auto r = co_await (items.receiver.recv() || stop.receiver.recv());
                if (r.index() == 0)
                    got.push_back(std::get<0>(r).value());
                else
                    stopped = true;
            }
            // Whatever the stop overtook is still there.
            while (auto rest = items.receiver.try_recv()) got.push_back(*rest);
        },
        asio::detached);
    io.run_for(std::chrono::seconds(5));  // a lost stop leaves the loop waiting for ever

    EXPECT_TRUE(stopped);
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(AsyncChannelRace, RacesAgainstATimerLoseNoItemFromAnotherThread) {
    constexpr int count = 300;
    auto ch = make_async_channel<int>();
    std::vector<int> got;
    int timeouts = 0;
    bool closed = false;
    asio::io_context io;  // declared last: a loop still parked is destroyed before what it uses
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(io);
            for (;;) {
                timer.expires_after(200us);
                auto r = co_await (ch.receiver.recv() || timer.async_wait(asio::use_awaitable));
                if (r.index() == 1) {
                    ++timeouts;
                    continue;
                }
                auto item = std::get<0>(r);
                if (!item) break;
                got.push_back(*item);
            }
            closed = true;
        },
        asio::detached);
    std::jthread sender([tx = std::move(ch.sender)]() mutable {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(tx.try_send(i));
            if (i % 25 == 0) std::this_thread::sleep_for(2ms);  // lets the timer win now and then
        }
    });
    io.run_for(10s);  // only a guard: a lost close leaves the loop waiting for ever

    EXPECT_TRUE(closed);
    EXPECT_GT(timeouts, 0);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(AsyncChannel, ForeignThreadWakesAParkedReceiver) {
    // Each action races the receiver's parking; a wake-up lost in between hangs until the guard.
    struct Case {
        const char* what;
        std::function<void(core::Sender<int>&)> act;
        std::expected<int, core::RecvError> want;
    };
    const std::vector<Case> cases = {
        {"push", [](core::Sender<int>& tx) { ASSERT_TRUE(tx.try_send(5)); }, 5},
        {"drop the last sender", [](core::Sender<int>& tx) { tx.reset(); },
         std::unexpected(core::RecvError::Disconnected)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 300; ++round) {
            auto ch = make_async_channel<int>();
            std::optional<std::expected<int, core::RecvError>> got;
            asio::io_context io;
            asio::co_spawn(
                io, [&]() -> asio::awaitable<void> { got = co_await ch.receiver.recv(); }, asio::detached);
            std::jthread other([&] {
                if (round % 2) std::this_thread::sleep_for(50us);
                c.act(ch.sender);
            });
            io.run_for(5s);
            ASSERT_TRUE(got.has_value()) << "round " << round;
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(AsyncChannel, PlainReceiveGetsItemsInOrderThenDisconnected) {
    asio::io_context io;
    auto ch = make_async_channel<int>();
    AsyncReceiver<int> unset;
    std::vector<std::expected<int, core::RecvError>> got;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            got.push_back(co_await unset.recv());
            for (int i = 0; i < 3; ++i) got.push_back(co_await ch.receiver.recv());
        },
        asio::detached);
    ASSERT_TRUE(ch.sender.try_send(1));
    io.poll();
    asio::post(io, [&] {
        ASSERT_TRUE(ch.sender.try_send(2));
        ch.sender.reset();
    });
    io.run();

    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].error(), core::RecvError::Disconnected);
    EXPECT_EQ(got[1].value(), 1);
    EXPECT_EQ(got[2].value(), 2);
    EXPECT_EQ(got[3].error(), core::RecvError::Disconnected);
}

TEST(AsyncChannel, DrainTakesEverythingQueued) {
    auto ch = make_async_channel<int>();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ch.sender.try_send(i));
    EXPECT_EQ(ch.receiver.size(), 3u);
    EXPECT_EQ(ch.receiver.drain(), 3u);
    EXPECT_EQ(ch.receiver.try_recv().error(), core::RecvError::Empty);
}

}  // namespace
}  // namespace nv::async
