#pragma once
// The ALIVE announcements: about every 100 ms on every registration, never closer than 50 ms
// to the last discovery message sent; and the loop that also watches the messenger's tasks.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "link/discovery/messenger.h"
#include "link/task_set.h"

namespace nv::link {

inline constexpr std::chrono::milliseconds MIN_BROADCAST_PERIOD{50};

// ttl * 1000 / ttl_ratio milliseconds, in unsigned 32-bit arithmetic.
std::chrono::milliseconds nominal_broadcast_period(const Messenger& m);

// One tick: returns the wait before the next one. Sends only when 50 ms have passed since the
// last message and Link is enabled.
boost::asio::awaitable<std::chrono::milliseconds> broadcast_tick(std::shared_ptr<Messenger> m);

// Loops for ever.
boost::asio::awaitable<void> broadcast_loop(std::shared_ptr<Messenger> m);

// The broadcast loop, while reporting the messenger tasks that fail. Dropping it cancels them.
boost::asio::awaitable<void> messenger_loop(std::shared_ptr<Messenger> m, std::shared_ptr<TaskSet> messenger_tasks);

}  // namespace nv::link
