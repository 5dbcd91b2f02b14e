#pragma once
// The TCNet master as a task for any Boost.Asio executor: opens its sockets, runs the two ticks
// and answers slaves until a stop is requested or the task is cancelled.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/clock.h"
#include "showctl/tcnet/master_state.h"

namespace nv::showctl::tcnet {

struct TcnetMasterConfig {
    std::string bind_address;
    std::shared_ptr<TcnetFeed> updates;  // may be null
    // A stop request ends the run at once.
    std::stop_token stop;
    TcnetShared shared;
    const core::Clock* clock = &core::system_clock();
};

// Runs until stopped; the error is the start-up failure's text (a socket that can't be opened).
// Cancelling the awaiting coroutine stops it as well. Logs "TCNet shutting down" on a stop.
boost::asio::awaitable<std::expected<void, std::string>> run_tcnet_master(TcnetMasterConfig config);

// Spawns run_tcnet_master on `executor`, logging a failure as "TCNet error: {error}"; `on_end`
// runs on the executor once the task has really ended.
void spawn_tcnet_master(const boost::asio::any_io_executor& executor, TcnetMasterConfig config,
                        std::function<void()> on_end = {});

}  // namespace nv::showctl::tcnet
