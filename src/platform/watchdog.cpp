#include "platform/watchdog.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace nv::platform {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// Deadlines as nanoseconds on the clock; 0 stands for none.
constexpr std::int64_t kNone = 0;

std::int64_t to_ns(TimePoint t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return ns == kNone ? 1 : ns;
}

TimePoint from_ns(std::int64_t ns) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(ns)));
}

}  // namespace

// Arming and disarming touch only atomics; the lock is taken to wake the thread (when it sleeps
// with nothing armed, or for a later deadline than the one armed now) and to wait out a callback
// in flight. Each side stores its own word before it reads the other's, so of an arming and the
// thread going to sleep at least one sees the other, and of a disarm and the thread taking a
// deadline to fire, either the disarm sees `firing` (and waits on the lock, which the callback
// runs under) or the thread's take comes after the disarm's and finds nothing.
struct Watchdog::Shared {
    Shared(const core::Clock& c, Expired e) : clock(c), expired(std::move(e)) {}

    const core::Clock& clock;
    const Expired expired;
    std::mutex mutex;  // held by the thread except while it waits, so also while the callback runs
    std::condition_variable_any wake;
    std::atomic<std::int64_t> deadline{kNone};
    std::atomic<bool> idle{false};                   // the thread waits with nothing armed
    std::atomic<std::int64_t> waiting_until{kNone};  // the end of the thread's timed wait
    // From before a deadline is taken to fire until its callback has returned.
    std::atomic<bool> firing{false};

    // With the lock held: runs the callback once when the armed deadline has passed.
    void fire_if_due() {
        std::int64_t d = deadline.load();
        if (d == kNone || to_ns(clock.now()) < d) return;
        firing.store(true);
        if (deadline.compare_exchange_strong(d, kNone)) expired();
        firing.store(false);
    }

    void run(std::stop_token stop) {
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            fire_if_due();
            const std::int64_t d = deadline.load();
            if (d == kNone) {
                idle.store(true);
                wake.wait(lock, stop, [&] { return deadline.load() != kNone; });
                idle.store(false);
                continue;
            }
            // A later arming needs no wake-up: the thread looks again when this wait ends. On a
            // clock that moves in steps this wait is only an upper bound between looks.
            waiting_until.store(d);
            const auto left = from_ns(d) - clock.now();
            wake.wait_for(lock, stop, left, [&] { return deadline.load() != d; });
            waiting_until.store(kNone);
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
    Shared& s = *shared_;
    const std::int64_t d = to_ns(deadline);
    s.deadline.store(d);
    const std::int64_t until = s.waiting_until.load();
    if (s.idle.load() || (until != kNone && d < until)) {
        std::lock_guard lock(s.mutex);
        s.wake.notify_one();
    }
}

void Watchdog::disarm() {
    Shared& s = *shared_;
    // What is armed now never fires once this is taken back.
    s.deadline.store(kNone);
    // A callback already under way, of this arming or of one that an arm replaced after the
    // thread had taken it, is waited out: it runs with the lock held.
    if (s.firing.load()) {
        std::lock_guard lock(s.mutex);
    }
}

void Watchdog::check() {
    std::lock_guard lock(shared_->mutex);
    shared_->fire_if_due();
}

}  // namespace nv::platform
