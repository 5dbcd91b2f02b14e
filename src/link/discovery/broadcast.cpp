#include "link/discovery/broadcast.h"

#include "core/log.h"
#include "link/discovery/send_peer_state.h"
#include "link/race.h"

namespace nv::link {

namespace asio = boost::asio;
using std::chrono::milliseconds;

milliseconds nominal_broadcast_period(const Messenger& m) {
    const std::uint32_t ms = static_cast<std::uint32_t>(m.ttl) * 1000u / std::max<std::uint32_t>(m.ttl_ratio, 1);
    return milliseconds(ms);
}

asio::awaitable<BroadcastTick> broadcast_tick(std::shared_ptr<Messenger> m, Instant last_round) {
    const Instant now = m->time.now();
    const milliseconds elapsed =
        last_round <= now ? std::chrono::duration_cast<milliseconds>(now - last_round) : milliseconds(0);
    const milliseconds delay = elapsed <= MIN_BROADCAST_PERIOD ? MIN_BROADCAST_PERIOD - elapsed : milliseconds(0);
    if (delay.count() != 0) co_return BroadcastTick{delay, true};
    const BroadcastTick next{nominal_broadcast_period(*m), false};
    if (!m->link_enabled->load()) co_return next;
    const asio::ip::udp::endpoint group(asio::ip::address_v4(kLinkGroup), m->port);
    for (const auto& r : snapshot_registrations(*m->socket_map)) {
        auto sending = send_peer_state(*m, r, DiscoveryMessageType::Alive, group);
        co_await std::move(sending);
    }
    co_return next;
}

Instant AliveGrid::after_round(Instant now, milliseconds period) {
    // A round later than a whole period starts the grid again from itself.
    const Instant base = due_ && now - *due_ < period ? *due_ : now;
    due_ = base + period;
    return *due_;
}

asio::awaitable<void> broadcast_loop(std::shared_ptr<Messenger> m) {
    Instant wake_at = m->time.now();
    AliveGrid grid;
    // The first round goes out 50 ms after the messenger was made, as its time says.
    Instant last_round = m->time.now();
    {
        std::unique_lock lock(m->last_broadcast->mutex, std::try_to_lock);
        if (lock.owns_lock()) last_round = m->last_broadcast->at;
    }
    // Kept across ticks: a signal during a tick starts the next one at once.
    auto seen = m->broadcast_wakeup->epoch();
    for (;;) {
        bool woken = false;
        {
            auto sleeping = m->time.sleep_until(wake_at);
            auto wake = [&]() -> asio::awaitable<void> {
                auto waiting = m->broadcast_wakeup->wait(seen);
                co_await std::move(waiting);
                seen = m->broadcast_wakeup->epoch();
                woken = true;
            };
            auto racing = race(std::move(sleeping), wake());
            (void)co_await std::move(racing);
        }
        if (woken) {
            wake_at = m->time.now();
            grid.restart();
            continue;
        }
        const Instant started = m->time.now();
        auto ticking = broadcast_tick(m, last_round);
        const BroadcastTick tick = co_await std::move(ticking);
        const Instant now = m->time.now();
        if (!tick.put_off) last_round = started;
        wake_at = tick.put_off ? now + tick.wait : grid.after_round(now, tick.wait);
    }
}

asio::awaitable<void> messenger_loop(std::shared_ptr<Messenger> m, std::shared_ptr<TaskSet> messenger_tasks) {
    auto watch = [messenger_tasks]() -> asio::awaitable<void> {
        for (;;) {
            if (messenger_tasks->empty()) {
                auto never = wait_for_lease_invalidation(nullptr);
                co_await std::move(never);
            }
            auto joining = messenger_tasks->join_next();
            if (auto failure = co_await std::move(joining))
                log::warn(kMessengerLog, "discovery worker failed: {}", async::describe(failure));
        }
    };
    auto racing = race(broadcast_loop(m), watch());
    (void)co_await std::move(racing);
}

}  // namespace nv::link
