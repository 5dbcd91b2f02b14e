#pragma once
// A one-shot deadline with a thread of its own: once the armed deadline passes on the given
// clock, the callback runs on that thread. The stand-in for a timer-queue timer; arming and
// disarming take no lock and, unless the thread sleeps with nothing armed, wake nothing.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/worker.h"

namespace nv::platform {

class Watchdog {
public:
    using Expired = std::function<void()>;

    // Starts the thread. The callback runs with the watchdog's lock held: it must not arm,
    // disarm or check, and must be short.
    Watchdog(std::string thread_name, const core::Clock& clock, Expired expired);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Replaces any earlier arming. Arming and disarming come from one thread at a time.
    void arm(std::chrono::steady_clock::time_point deadline);
    // Once it returns, no callback is running, whichever arming it came from, and none runs
    // before the next arm. Takes no lock unless a callback is under way.
    void disarm();
    // Looks at the clock on the calling thread, for a clock that moves in steps; runs the
    // callback there when the deadline has passed.
    void check();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    core::Worker thread_;
};

}  // namespace nv::platform
