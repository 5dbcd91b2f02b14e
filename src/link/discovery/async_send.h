#pragma once
// A send into a bounded channel that waits for room on the caller's runtime. core::Channel tells
// no one when room appears, so a full channel is tried again every millisecond; that happens
// only while a receiver falls behind. Cancel-safe: the value goes in whole or not at all.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include "core/channel.h"
#include "link/race.h"

namespace nv::link {

template <typename T>
boost::asio::awaitable<std::expected<void, core::SendError>> send_waiting(core::Sender<T>& tx, T value) {
    for (;;) {
        auto sent = tx.try_send(T(value));
        if (sent || sent.error() != core::SendError::Full) co_return sent;
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(1));
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
}

}  // namespace nv::link

namespace nv::link {

// Completes when work in hand must be given up. Work calls it only where it would wait, so
// work that never has to wait pays nothing for being abandonable. Coroutines take it by value:
// a reference parameter would outlive the caller's temporary.
using AbandonWait = std::function<boost::asio::awaitable<void>()>;

// send_waiting, given up when `abandon` completes first: nothing then.
template <typename T>
boost::asio::awaitable<std::optional<std::expected<void, core::SendError>>> send_or_abandon(core::Sender<T>& tx,
                                                                                            T value,
                                                                                            AbandonWait abandon) {
    auto first = tx.try_send(T(value));
    if (first || first.error() != core::SendError::Full) co_return first;
    std::optional<std::expected<void, core::SendError>> result;
    auto sending = [&]() -> boost::asio::awaitable<void> {
        auto waiting = send_waiting(tx, std::move(value));
        result = co_await std::move(waiting);
    };
    if (!abandon) {
        co_await sending();
        co_return result;
    }
    auto racing = race(sending(), abandon());
    (void)co_await std::move(racing);
    co_return result;
}

}  // namespace nv::link
