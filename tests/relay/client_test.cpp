// The relay client task's lifetime: it ends after a stop or when its update senders are gone,
// and waits for its path tasks only a bounded time.
#include "relay/client.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/stop.h"

namespace nv::relay {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

async::RelayArgs make_args(core::Sender<msg::WebEvent>& keep) {
    auto ch = async::make_async_channel<msg::WebEvent>(msg::kRelayEventCapacity);
    keep = ch.sender;
    async::RelayArgs args;
    args.room_code = "12345678";
    args.ambrel_mode = std::make_shared<std::atomic<std::uint8_t>>(0);
    args.ambrel_role = std::make_shared<std::atomic<std::uint8_t>>(0);
    args.on_air_levels = std::make_shared<async::LevelsCell>();
    args.events = std::move(ch.receiver);
    args.event_sender = std::move(ch.sender);
    return args;
}

ClientDeps quiet_deps(bool hang) {
    ClientDeps deps;
    deps.stop_bound = 300ms;
    auto task = [hang](RelayPaths&, std::stop_token stop) -> asio::awaitable<void> {
        if (hang) {
            asio::steady_timer t(co_await asio::this_coro::executor, 1h);
            co_await t.async_wait(asio::use_awaitable);
        } else {
            co_await async::wait_for_stop(stop);
        }
    };
    deps.room_task = task;
    deps.alternate_task = task;
    return deps;
}

// Runs the client for 100 ms, then requests a stop (or drops the last update sender), and
// returns how long the client ran past that point.
Clock::duration run_until_end(bool hang, bool close_channel) {
    asio::io_context io;
    core::Sender<msg::WebEvent> sender;
    std::stop_source stop;
    bool done = false;
    asio::co_spawn(io, ambrel_client(make_args(sender), stop.get_token(), quiet_deps(hang)),
                   [&](std::exception_ptr e, async::ServiceResult r) {
                       EXPECT_FALSE(e);
                       EXPECT_TRUE(r.has_value());
                       done = true;
                   });
    // Events the client must take without sending anything (no path is up).
    (void)sender.try_send(msg::web::Chat{{1, 2, 3}});
    (void)sender.try_send(msg::web::Timecode{1, 2, 3, 4, 30.0f});
    io.run_for(100ms);
    EXPECT_FALSE(done);
    const auto at = Clock::now();
    if (close_channel)
        sender = {};
    else
        stop.request_stop();
    while (!done && Clock::now() - at < 5s) io.run_for(10ms);
    EXPECT_TRUE(done);
    return Clock::now() - at;
}

TEST(RelayClient, EndsPromptlyWhenItsTasksFollowTheStop) {
    EXPECT_LT(run_until_end(false, false), 200ms);
    EXPECT_LT(run_until_end(false, true), 200ms);
}

TEST(RelayClient, AHangingTaskDelaysTheEndOnlyUpToTheBound) {
    const auto took = run_until_end(true, false);
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 800ms);
}

}  // namespace
}  // namespace nv::relay
