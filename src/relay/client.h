#pragma once
// The relay client task: publishes the rig's live state on every relay path, greets each new
// path, and ends its path tasks within a bounded time after a stop.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "async/service_args.h"
#include "relay/paths.h"
#include "relay/room_code.h"
#include "relay/waveform_tasks.h"

namespace nv::relay {

struct ClientDeps {
    PathDeps paths;
    std::string relay_domain;
    // Resolves the sender identity (the file work runs off the network runtime).
    std::function<boost::asio::awaitable<SenderId>()> sender_id;
    std::function<std::uint64_t()> wall_ms;  // ms since the Unix epoch
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<std::uint32_t()> session;  // the on-air session number
    std::chrono::steady_clock::duration presence_period = std::chrono::seconds(2);
    std::chrono::steady_clock::duration pace_period = std::chrono::milliseconds(25);
    std::chrono::steady_clock::duration stop_bound = std::chrono::seconds(2);
    ScanTimings scan;
    UploadTimings upload;
    // The path tasks; empty: the real room path and alternate paths.
    std::function<boost::asio::awaitable<void>(RelayPaths&, std::stop_token)> room_task, alternate_task;
};

// The real deps; the identity comes from `config_dir()` through `sender_id`.
ClientDeps real_client_deps(std::function<boost::asio::awaitable<SenderId>()> sender_id);

// Milliseconds since the Unix epoch (0 before it).
std::uint64_t unix_ms_now();

boost::asio::awaitable<async::ServiceResult> ambrel_client(async::RelayArgs args, std::stop_token stop,
                                                           ClientDeps deps);

}  // namespace nv::relay
