// The watchdog: fires once per arming when its deadline passes, never after a disarm, and an
// earlier deadline armed while it waits for a later one still fires on time.
#include "platform/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace nv::platform {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

bool wait_for(const std::atomic<int>& count, int n, std::chrono::milliseconds limit) {
    const auto deadline = Steady::now() + limit;
    while (count.load() < n && Steady::now() < deadline) std::this_thread::sleep_for(1ms);
    return count.load() >= n;
}

TEST(Watchdog, FiresOncePerArmingAndNeverAfterADisarm) {
    std::atomic<int> fired{0};
    Watchdog w("test-watchdog", core::system_clock(), [&] { ++fired; });
    w.arm(Steady::now() + 20ms);
    EXPECT_TRUE(wait_for(fired, 1, 5s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fired.load(), 1);

    w.arm(Steady::now() + 30ms);
    w.disarm();
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(fired.load(), 1);

    // Waiting for a deadline an hour away, it is given one 20 ms away.
    w.arm(Steady::now() + 1h);
    std::this_thread::sleep_for(10ms);
    const auto armed = Steady::now();
    w.arm(armed + 20ms);
    EXPECT_TRUE(wait_for(fired, 2, 5s));
    EXPECT_LT(Steady::now() - armed, 2s);
}

// How often the thread named `name` has gone to sleep, or -1 when there is no such thread.
long sleeps_of(const std::string& name) {
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream status(t.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
    }
    return -1;
}

TEST(Watchdog, ArmingForRunAfterRunWakesItsThreadHardlyEver) {
    // Armed before its thread first looks, then once per run of 50 us, as a script engine does.
    Watchdog w("test-wd-cost", core::system_clock(), [] {});
    for (int i = 0; i < 2000; ++i) {
        w.arm(Steady::now() + 10s);
        const auto until = Steady::now() + 50us;
        while (Steady::now() < until) {
        }
        w.disarm();
    }
    const long sleeps = sleeps_of("test-wd-cost");
    ASSERT_GE(sleeps, 0);
    EXPECT_LT(sleeps, 100);
}

// A stepped clock that counts the looks of threads other than the test's.
class CountingClock final : public core::Clock {
public:
    std::chrono::steady_clock::time_point now() const override {
        if (std::this_thread::get_id() != test_thread_) ++other_looks;
        return clock.now();
    }
    std::chrono::system_clock::time_point system_now() const override { return clock.system_now(); }
    core::ManualClock clock;
    mutable std::atomic<int> other_looks{0};

private:
    const std::thread::id test_thread_ = std::this_thread::get_id();
};

TEST(Watchdog, AClockThatMovesInStepsIsLookedAtByCheck) {
    CountingClock clock;
    std::atomic<int> fired{0};
    std::atomic<std::thread::id> fired_on;
    Watchdog w("test-watchdog", clock, [&] {
        fired_on = std::this_thread::get_id();
        ++fired;
    });
    // An hour on the clock: the watchdog's own thread does not look again before the test ends.
    // Its two looks after the arming (is it due, how long to wait) come before its wait, which
    // check() then waits for: the clock moves only once the thread sleeps.
    w.arm(clock.now() + 1h);
    ASSERT_TRUE(wait_for(clock.other_looks, 2, 5s));
    clock.clock.advance(1h - 1ns);
    w.check();
    EXPECT_EQ(fired.load(), 0);
    clock.clock.advance(1ns);
    w.check();
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ(fired_on.load(), std::this_thread::get_id());
}

}  // namespace
}  // namespace nv::platform
