#include "platform/watchdog.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace nv::platform {

struct Watchdog::Shared {
    Shared(const core::Clock& c, Expired e) : clock(c), expired(std::move(e)) {}

    const core::Clock& clock;
    const Expired expired;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::optional<std::chrono::steady_clock::time_point> deadline;  // guarded by mutex
    // The thread waits with nothing armed; guarded by mutex. Until it first waits it looks at the
    // deadline anyway, so no arming needs to wake it.
    bool idle = false;
    // The deadline the thread's current wait ends at; guarded by mutex.
    std::optional<std::chrono::steady_clock::time_point> waiting_for;

    // With the lock held: runs the callback once when the armed deadline has passed.
    void fire_if_due() {
        if (deadline && clock.now() >= *deadline) {
            deadline.reset();
            expired();
        }
    }

    void run(std::stop_token stop) {
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            fire_if_due();
            if (!deadline) {
                idle = true;
                wake.wait(lock, stop, [&] { return deadline.has_value(); });
                idle = false;
                continue;
            }
            // A later arming needs no wake-up: the thread looks again when this wait ends. On a
            // clock that moves in steps this wait is only an upper bound between looks.
            waiting_for = deadline;
            const auto left = *deadline - clock.now();
            wake.wait_for(lock, stop, left, [&] { return deadline != waiting_for; });
            waiting_for.reset();
        }
    }
};

Watchdog::Watchdog(std::string thread_name, const core::Clock& clock, Expired expired)
    : shared_(std::make_shared<Shared>(clock, std::move(expired))),
      thread_(std::move(thread_name), [shared = shared_](std::stop_token stop) { shared->run(std::move(stop)); }) {}

Watchdog::~Watchdog() {
    thread_.request_stop();
    thread_.join();
}

void Watchdog::arm(std::chrono::steady_clock::time_point deadline) {
    std::lock_guard lock(shared_->mutex);
    shared_->deadline = deadline;
    if (shared_->idle || (shared_->waiting_for && deadline < *shared_->waiting_for)) shared_->wake.notify_one();
}

void Watchdog::disarm() {
    std::lock_guard lock(shared_->mutex);
    shared_->deadline.reset();
}

void Watchdog::check() {
    std::lock_guard lock(shared_->mutex);
    shared_->fire_if_due();
}

}  // namespace nv::platform
