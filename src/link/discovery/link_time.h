#pragma once
// The time discovery runs on: the real monotonic clock with Asio timers, or, in tests, a manual
// clock whose sleepers wake when the test moves it.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>

#include "core/clock.h"
#include "link/notify.h"

namespace nv::link {

using Instant = std::chrono::steady_clock::time_point;

struct LinkTime {
    const core::Clock* clock = &core::system_clock();
    // Set with a manual clock: moving the clock must notify it.
    std::shared_ptr<Notify> moved;

    Instant now() const { return clock->now(); }

    boost::asio::awaitable<void> sleep_until(Instant deadline) const {
        if (!moved) {
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
            timer.expires_after(deadline - now());
            co_await timer.async_wait(boost::asio::use_awaitable);
            co_return;
        }
        for (;;) {
            const auto seen = moved->epoch();
            if (now() >= deadline) co_return;
            co_await moved->wait(seen);
        }
    }
    boost::asio::awaitable<void> sleep_for(std::chrono::nanoseconds d) const {
        auto sleeping = sleep_until(now() + d);
        co_await std::move(sleeping);
    }
};

// A manual clock for tests, with its LinkTime.
struct ManualLinkTime {
    core::ManualClock clock;
    std::shared_ptr<Notify> moved = std::make_shared<Notify>();
    LinkTime time() const { return LinkTime{&clock, moved}; }
    void advance(std::chrono::nanoseconds d) {
        clock.advance(d);
        moved->notify_waiters();
    }
};

}  // namespace nv::link
