#pragma once
// Runs two tasks side by side on the calling coroutine's executor: the first to end, however it
// ends, wins; the other is cancelled and waited for. (Asio's `||` waits for a success, so a
// failing side would wait for the other.) The winner's failure is rethrown.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstddef>
#include <exception>

namespace nv::link {

// Returns 0 when `first` won, 1 when `second` did.
inline boost::asio::awaitable<std::size_t> race(boost::asio::awaitable<void> first,
                                                boost::asio::awaitable<void> second) {
    namespace asio = boost::asio;
    auto ex = co_await asio::this_coro::executor;
    auto group = asio::experimental::make_parallel_group(asio::co_spawn(ex, std::move(first), asio::deferred),
                                                         asio::co_spawn(ex, std::move(second), asio::deferred));
    auto ended = co_await group.async_wait(asio::experimental::wait_for_one(), asio::deferred);
    const std::size_t winner = std::get<0>(ended)[0];
    if (auto e = winner == 0 ? std::get<1>(ended) : std::get<2>(ended)) std::rethrow_exception(e);
    co_return winner;
}

}  // namespace nv::link

namespace nv::link {

// race() for a caller that does not need to know the winner.
inline boost::asio::awaitable<void> race_void(boost::asio::awaitable<void> first, boost::asio::awaitable<void> second) {
    auto racing = race(std::move(first), std::move(second));
    (void)co_await std::move(racing);
}

}  // namespace nv::link
