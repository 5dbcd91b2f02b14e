// A socket waited on through a set of its own: a flood while its reader rests does not wake the
// reader's thread, and no datagram is missed for arriving before a wait or after a cancelled one.
#include "platform/one_shot_socket.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>

#include "platform/datagram_batch.h"
#include "platform/udp.h"

namespace nv::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

long own_sleeps() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

udp::socket bound(asio::io_context& io) {
    auto s = open_udp(io.get_executor(), {.bind_address = asio::ip::address_v4::loopback(), .port = 0});
    EXPECT_TRUE(s);
    return std::move(*s);
}

// Sends `count` one-byte datagrams to `to`, a few each millisecond.
void flood(const udp::endpoint& to, int count) {
    asio::io_context io;
    udp::socket tx(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::uint8_t byte = 1;
    for (int i = 0; i < count; ++i) {
        tx.send_to(asio::buffer(&byte, 1), to);
        if (i % 10 == 9) std::this_thread::sleep_for(1ms);
    }
}

// The reader's thread sleeps once a datagram in the io_context's own set, and not once in the
// set of its own: the table sets the two beside each other so the measure is seen to count.
TEST(OneShotSocket, AFloodWhileItsReaderRestsDoesNotWakeTheReadersThread) {
    struct Case {
        bool one_shot;
        long most_sleeps;
        long least_sleeps;
    };
    for (const Case c : {Case{true, 5, 0}, Case{false, 1'000'000, 30}}) {
        SCOPED_TRACE(c.one_shot ? "one shot" : "the io_context's set");
        asio::io_context io;
        auto socket = bound(io);
        const auto to = socket.local_endpoint();
        std::optional<OneShotSocket> one_shot;
        if (c.one_shot) {
            auto adopted = OneShotSocket::adopt(socket);
            ASSERT_TRUE(adopted) << adopted.error().message();
            one_shot.emplace(std::move(*adopted));
        }
        std::atomic<long> sleeps{-1};
        std::atomic<bool> resting{false};
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                // A reader's wake and read, then its rest.
                DatagramBatch first(4, 16);
                if (one_shot) {
                    EXPECT_FALSE(co_await one_shot->readable());
                    EXPECT_EQ(first.receive(one_shot->native_handle()), 1u);
                } else {
                    EXPECT_FALSE(std::get<0>(co_await socket.async_wait(udp::socket::wait_read, kAwait)));
                    EXPECT_EQ(first.receive(socket.native_handle()), 1u);
                }
                asio::steady_timer rest(io);
                resting = true;
                const long before = own_sleeps();
                rest.expires_after(150ms);
                co_await rest.async_wait(kAwait);
                sleeps = own_sleeps() - before;
                io.stop();
            },
            asio::detached);
        std::thread runner([&] { io.run(); });
        flood(to, 1);
        while (!resting) std::this_thread::sleep_for(1ms);
        flood(to, 1000);
        runner.join();
        EXPECT_LE(sleeps.load(), c.most_sleeps);
        EXPECT_GE(sleeps.load(), c.least_sleeps);
        if (one_shot) {
            DatagramBatch batch(16, 16);
            auto taken = batch.receive(one_shot->native_handle());
            ASSERT_TRUE(taken);
            EXPECT_EQ(*taken, 16u) << "the flood waits in the socket";
        }
    }
}

// Data that came before the wait wakes it at once, also after a wait that was cancelled, and a
// datagram after the wait began wakes it.
TEST(OneShotSocket, NoDatagramIsMissedBeforeAWaitOrAfterACancelledOne) {
    asio::io_context io;
    auto socket = bound(io);
    const auto to = socket.local_endpoint();
    auto adopted = OneShotSocket::adopt(socket);
    ASSERT_TRUE(adopted);
    OneShotSocket& s = *adopted;
    EXPECT_FALSE(socket.is_open());
    int woke = 0;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer t(io);
            t.expires_after(30ms);
            // Nothing sent yet: the timer wins and the wait is cancelled.
            auto first = co_await (s.readable() || t.async_wait(kAwait));
            if (first.index() == 1) ++woke;
            flood(to, 1);
            if (!co_await s.readable()) ++woke;
            DatagramBatch batch(4, 16);
            if (batch.receive(s.native_handle()) == 1u) ++woke;
            std::thread late([to] {
                std::this_thread::sleep_for(30ms);
                flood(to, 1);
            });
            const bool readable = !co_await s.readable();
            late.join();
            if (readable && batch.receive(s.native_handle()) == 1u) ++woke;
        },
        asio::detached);
    io.run_for(5s);
    EXPECT_EQ(woke, 4);
}

}  // namespace
}  // namespace nv::platform
