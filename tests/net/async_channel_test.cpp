// A receive that loses a `||` race must leave its item in the channel: a dropped stop would
// leave the network thread running.
#include "core/async_channel.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <optional>
#include <variant>

namespace nv::net {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

using core::RecvError;
using RaceResult = std::variant<std::expected<int, RecvError>, std::expected<core::Unit, RecvError>>;

struct Race {
    core::AsyncChannelPair<int> items = core::make_async_channel<int>();
    core::AsyncChannelPair<core::Unit> stop = core::make_async_channel<core::Unit>();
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
    ASSERT_TRUE(race.stop.sender.try_send(core::Unit{}));
    race.start(io);
    io.run();

    ASSERT_TRUE(race.result.has_value());
    ASSERT_EQ(race.result->index(), 0u);
    EXPECT_EQ(std::get<0>(*race.result).value(), 7);
    // The stop was not consumed by the losing side.
    EXPECT_TRUE(race.stop.receiver.try_recv().has_value());
    EXPECT_EQ(race.items.receiver.size(), 0u);
}

TEST(AsyncChannelRace, WakeUpQueuedBehindTheWinnersLeavesTheItemQueued) {
    asio::io_context io;
    Race race;
    race.start(io);
    io.poll();  // both sides park
    ASSERT_FALSE(race.result.has_value());

    // Both wake-ups are queued in one turn; the stop's runs first and wins the race, and the
    // item side wakes only after it was cancelled.
    ASSERT_TRUE(race.stop.sender.try_send(core::Unit{}));
    ASSERT_TRUE(race.items.sender.try_send(42));
    io.run();

    ASSERT_TRUE(race.result.has_value());
    EXPECT_EQ(race.result->index(), 1u);
    auto left = race.items.receiver.try_recv();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(*left, 42);
}

TEST(AsyncChannelRace, RepeatedRacesLoseNothing) {
    // A loop like the network thread's: commands and a stop, all sent up front.
    auto items = core::make_async_channel<int>();
    auto stop = core::make_async_channel<core::Unit>();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(items.sender.try_send(i));
    ASSERT_TRUE(stop.sender.try_send(core::Unit{}));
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

TEST(AsyncChannel, PlainReceiveGetsItemsInOrderThenDisconnected) {
    asio::io_context io;
    auto ch = core::make_async_channel<int>();
    std::vector<std::expected<int, RecvError>> got;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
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

    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].value(), 1);
    EXPECT_EQ(got[1].value(), 2);
    EXPECT_EQ(got[2].error(), RecvError::Disconnected);
}

}  // namespace
}  // namespace nv::net
