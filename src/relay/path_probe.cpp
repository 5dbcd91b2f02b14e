#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/stop.h"
#include "relay/paths.h"

namespace nv::relay {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<bool> sleep_or_stop(std::chrono::steady_clock::duration duration, std::stop_token stop) {
    if (stop.stop_requested()) co_return false;
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, duration);
    auto result = co_await (timer.async_wait(asio::use_awaitable) || async::wait_for_stop(stop));
    co_return result.index() == 0;
}

std::vector<std::uint8_t> build_probe(std::uint32_t tick, std::uint32_t min_rtt) {
    std::vector<std::uint8_t> out(9, 0);
    for (int i = 0; i < 4; ++i) {
        out[1 + i] = static_cast<std::uint8_t>(tick >> (8 * i));
        out[5 + i] = static_cast<std::uint8_t>(min_rtt >> (8 * i));
    }
    return out;
}

asio::awaitable<void> ambrel_path_probe(ConnectionRef connection, PathStatsRef stats) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex);
    // Fires at once, then every 50 ms on a fixed schedule: a late tick fires at once.
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        timer.expires_at(next);
        co_await timer.async_wait(asio::use_awaitable);
        std::uint32_t min_rtt;
        {
            std::lock_guard lock(stats->mutex);
            min_rtt = stats->stats.current_min();
        }
        auto probe =
            std::make_shared<const std::vector<std::uint8_t>>(build_probe(tick_stamp(path_clock_us()), min_rtt));
        if (!connection->send_datagram(std::move(probe))) co_return;
        next += std::chrono::milliseconds(50);
    }
}

}  // namespace nv::relay
