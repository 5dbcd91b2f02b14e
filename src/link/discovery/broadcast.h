#pragma once
// The ALIVE announcements: about every 100 ms on every registration, never closer than 50 ms
// to the last discovery message sent; and the loop that also watches the messenger's tasks.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "link/discovery/messenger.h"
#include "link/task_set.h"

namespace nv::link {

inline constexpr std::chrono::milliseconds MIN_BROADCAST_PERIOD{50};

// ttl * 1000 / ttl_ratio milliseconds, in unsigned 32-bit arithmetic.
std::chrono::milliseconds nominal_broadcast_period(const Messenger& m);

// One tick: the wait before the next one, and whether it was put off. Sends when Link is enabled
// and 50 ms have passed since the last ALIVE round (`last_round`); otherwise it is put off for the
// rest of the 50 ms. RESPONSEs do not put a round off: answering two peers whose ALIVEs come 50 ms
// apart leaves no 50 ms without a message, so rounds held back by them went out only when a gap
// opened (gaps of 151 ms), and with more peers would not go out at all.
struct BroadcastTick {
    std::chrono::milliseconds wait{0};
    bool put_off = false;
};
boost::asio::awaitable<BroadcastTick> broadcast_tick(std::shared_ptr<Messenger> m, Instant last_round);

// When the ALIVE rounds are due: on a grid of the nominal period, so a round that is late (a
// busy thread) is late alone and the next keeps its time.
class AliveGrid {
public:
    // The time the next round is due after one that ended at `now`.
    Instant after_round(Instant now, std::chrono::milliseconds period);
    // The next round starts a new grid (the first, and one called at once by a wake-up).
    void restart() { due_.reset(); }

private:
    std::optional<Instant> due_;  // when the round just taken was due
};

// Loops for ever.
boost::asio::awaitable<void> broadcast_loop(std::shared_ptr<Messenger> m);

// The broadcast loop, while reporting the messenger tasks that fail. Dropping it cancels them.
boost::asio::awaitable<void> messenger_loop(std::shared_ptr<Messenger> m, std::shared_ptr<TaskSet> messenger_tasks);

}  // namespace nv::link
