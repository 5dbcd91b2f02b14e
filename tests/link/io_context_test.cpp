#include "link/io_context.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/log.h"
#include "link_io.h"
#include "testsupport/eventually.h"

namespace {

using namespace nv::link;
using nv::link::test::threads_named;
namespace asio = boost::asio;

// Set when the thread that called watch_thread_exit has ended.
std::shared_ptr<std::atomic<bool>> watch_thread_exit() {
    struct Marker {
        std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
        ~Marker() { *ended = true; }
    };
    thread_local Marker marker;
    return marker.ended;
}

// Runs `fn` on the context's thread and returns its result.
template <typename F>
auto on_link_io(const IoContext& context, F fn) {
    std::promise<decltype(fn())> done;
    auto result = done.get_future();
    asio::post(context.runtime().executor, [&] { done.set_value(fn()); });
    return result.get();
}

TEST(IoContext, RunsTasksOnLinkIoAndJoinsWhenDestroyedFromOutside) {
    auto context = create_io_context();
    ASSERT_TRUE(context) << context.error().text;
    auto name = on_link_io(*context, [] {
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        return std::string(buf);
    });
    EXPECT_EQ(name, "Link IO");
    EXPECT_TRUE(on_link_io(*context, [&] { return context->on_io_thread(); }));
    EXPECT_FALSE(context->on_io_thread());
    auto ended = on_link_io(*context, [] { return watch_thread_exit(); });
    EXPECT_EQ(on_link_io(*context, [] { return threads_named("Link thread joi"); }), 1);

    // A second context shares the one joiner.
    auto second = create_io_context();
    ASSERT_TRUE(second);
    EXPECT_EQ(threads_named("Link thread joi"), 1);

    context = std::unexpected(Error{});  // destroys the context
    EXPECT_TRUE(*ended);
}

TEST(IoContext, DestroyedFromItsOwnThreadReturnsAtOnceAndTheJoinerReapsIt) {
    auto created = create_io_context();
    ASSERT_TRUE(created);
    auto context = std::make_shared<IoContext>(std::move(*created));
    std::promise<std::shared_ptr<std::atomic<bool>>> returned;
    auto result = returned.get_future();
    asio::post(context->runtime().executor, [context, &returned]() mutable {
        auto ended = watch_thread_exit();
        context.reset();            // the last holder
        returned.set_value(ended);  // reached: the destruction did not wait for this thread
    });
    context.reset();
    auto ended = result.get();
    EXPECT_TRUE(nv::test::eventually([&] { return ended->load(); }));
}

asio::awaitable<void> tick_forever(std::shared_ptr<std::atomic<int>> ticks, std::shared_ptr<std::atomic<bool>> gone) {
    struct Gone {
        std::shared_ptr<std::atomic<bool>> gone;
        ~Gone() { *gone = true; }
    } guard{gone};
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        ++*ticks;
        timer.expires_after(std::chrono::milliseconds(1));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

TEST(IoContext, TasksStillOnTheRuntimeAreDroppedAtTheirWait) {
    auto context = create_io_context();
    ASSERT_TRUE(context);
    auto ticks = std::make_shared<std::atomic<int>>(0);
    auto frame_gone = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(context->runtime().executor, tick_forever(ticks, frame_gone), asio::detached);
    ASSERT_TRUE(nv::test::eventually([&] { return *ticks > 3; }));
    context = std::unexpected(Error{});
    EXPECT_TRUE(*frame_gone);
    const int after = *ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(*ticks, after);
}

TEST(IoContext, FailedStartReturnsAfterTheThreadEnded) {
    std::shared_ptr<std::atomic<bool>> ended;
    auto refused = create_io_context([&]() -> std::optional<Error> {
        ended = watch_thread_exit();
        return make_error(ErrorKind::Other, "no runtime here");
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "no runtime here");
    EXPECT_TRUE(*ended);

    auto failed = create_io_context([&]() -> std::optional<Error> {
        ended = watch_thread_exit();
        throw std::runtime_error("broken");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "Link IO startup panicked");
    EXPECT_TRUE(*ended);
}

TEST(IoContext, AFailureOutsideATaskIsReportedWhenTheContextGoes) {
    nv::log::ScopedCapture capture;
    auto context = create_io_context();
    ASSERT_TRUE(context);
    asio::post(context->runtime().executor, [] { throw std::runtime_error("outside any task"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    context = std::unexpected(Error{});
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Link IO thread panicked during shutdown"));
}

asio::awaitable<void> wait_long() {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(30));
    co_await timer.async_wait(asio::use_awaitable);
}

TEST(IoContext, HandOversPassFailuresBackAndNeverHangOnAnEndedRuntime) {
    nv::log::ScopedCapture capture;
    auto context = create_io_context();
    ASSERT_TRUE(context);
    EXPECT_THROW(on_io(*context, [] { throw std::runtime_error("refused"); }), std::runtime_error);
    int ran = 0;
    on_io(*context, [&] { ++ran; });  // the runtime goes on after a failed hand-over
    EXPECT_EQ(ran, 1);

    // A task waiting on "Link IO" when a failure outside any task ends the runtime.
    auto waiting = std::async(std::launch::async, [&] { await_on_io(*context, wait_long()); });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    on_io(*context, [&] { ended = watch_thread_exit(); });
    asio::post(context->runtime().executor, [] { throw std::runtime_error("outside any task"); });
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_THROW(waiting.get(), IoEnded);
    EXPECT_TRUE(nv::test::eventually([&] { return ended->load(); }));

    EXPECT_THROW(on_io(*context, [&] { ++ran; }), IoEnded);
    EXPECT_THROW(await_on_io(*context, wait_long()), IoEnded);
    EXPECT_FALSE(post_to_io(*context, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    context = std::unexpected(Error{});
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Link IO thread panicked during shutdown"));
}

}  // namespace
