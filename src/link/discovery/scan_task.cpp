#include "link/discovery/scan_task.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "core/log.h"
#include "link/race.h"

namespace nv::link {

namespace asio = boost::asio;
using ScanResult = std::expected<std::vector<Ipv4Interface>, Error>;

namespace {

enum class Event { Tick, TopologyChange, ReceiveTaskEnded };

asio::awaitable<void> forever() {
    Notify never;
    auto waiting = never.wait(never.epoch());
    co_await std::move(waiting);
}

}  // namespace

asio::awaitable<void> interface_scan_task(Runtime runtime, std::shared_ptr<IngressSocket> discovery_socket,
                                          ReceiveContext context, ScanTaskOptions options) {
    TaskSet receive_tasks(runtime.executor);
    InterfaceFailures failures;
    const auto start = snapshot_registrations(*context.socket_map);
    std::uint64_t last_seen_generation = start.empty() ? 0 : start.front().generation;
    asio::steady_timer interval(runtime.executor);
    auto next_tick = std::chrono::steady_clock::now();  // the first tick is due at once

    for (;;) {
        Event event = Event::Tick;
        std::exception_ptr ended_failure;
        auto tick = [&]() -> asio::awaitable<void> {
            interval.expires_at(next_tick);
            co_await interval.async_wait(asio::use_awaitable);
            event = Event::Tick;
        };
        auto change = [&]() -> asio::awaitable<void> {
            auto waiting = context.topology->wait_for_change(last_seen_generation);
            co_await std::move(waiting);
            event = Event::TopologyChange;
        };
        auto reap = [&]() -> asio::awaitable<void> {
            if (receive_tasks.empty()) {
                auto waiting = forever();
                co_await std::move(waiting);
            }
            auto joining = receive_tasks.join_next();
            ended_failure = co_await std::move(joining);
            event = Event::ReceiveTaskEnded;
        };
        auto tick_or_change = [&]() -> asio::awaitable<void> {
            auto racing = race(tick(), change());
            (void)co_await std::move(racing);
        };
        auto all = race(tick_or_change(), reap());
        (void)co_await std::move(all);

        if (event == Event::ReceiveTaskEnded) {
            if (ended_failure)
                log::warn(kMessengerLog, "interface receive worker failed: {}", async::describe(ended_failure));
            continue;
        }
        if (event == Event::Tick) next_tick += options.interval;

        const std::uint64_t scan_generation = context.topology->generation();
        std::exception_ptr scan_failure;
        std::optional<ScanResult> scanned;
        try {
            auto scanning = asio::co_spawn(
                runtime.blocking, [scan = options.scan]() -> asio::awaitable<ScanResult> { co_return scan(); },
                asio::use_awaitable);
            scanned = co_await std::move(scanning);
        } catch (const boost::system::system_error& e) {
            if (e.code() == asio::error::operation_aborted) throw;
            scan_failure = std::current_exception();
        } catch (...) {
            scan_failure = std::current_exception();
        }
        if (scan_failure) {
            log::warn(kMessengerLog, "discovery interface scan task failed: {}", async::describe(scan_failure));
            last_seen_generation = scan_generation;
        } else if (!*scanned) {
            log::warn(kMessengerLog, "discovery interface scan failed: {}", scanned->error().text);
            last_seen_generation = scan_generation;
        } else if (context.topology->generation() == scan_generation) {
            interface_membership(runtime.executor, *discovery_socket, context, receive_tasks, **scanned,
                                 scan_generation, failures);
            last_seen_generation = scan_generation;
        }
        // Otherwise the list is stale: the unchanged last-seen generation makes the next wait
        // end at once and a new scan follow.
    }
}

}  // namespace nv::link
