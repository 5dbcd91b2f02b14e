// Watchdog::disarm returns only once no callback runs: the callback of the arming it takes back,
// and one of an earlier arming that an arm replaced after the thread had taken it to fire. The
// callback writes to an object that the disarming side frees as soon as disarm returns, so a
// disarm that returned early is a use after free (the sanitizer build) and a callback found
// unfinished (both builds).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/watchdog.h"

namespace nv::platform {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

bool wait_until(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    const auto deadline = Steady::now() + limit;
    while (!flag.load() && Steady::now() < deadline) std::this_thread::sleep_for(100us);
    return flag.load();
}

// What the callback works on: owned by the disarming side, freed once disarm has returned.
struct Target {
    int writes = 0;
};

struct Slow {
    std::atomic<Target*> target{nullptr};
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};

    // Holds the callback long enough for the disarm to meet it under way.
    void callback() {
        ++calls;
        entered = true;
        std::this_thread::sleep_for(100ms);
        ++target.load()->writes;
        finished = true;
    }
};

TEST(WatchdogDisarm, WaitsForTheCallbackOfTheArmingItTakesBack) {
    Slow slow;
    auto target = std::make_unique<Target>();
    slow.target = target.get();
    Watchdog w("test-wd-disarm", core::system_clock(), [&] { slow.callback(); });
    w.arm(Steady::now());
    ASSERT_TRUE(wait_until(slow.entered, 5s));
    const auto before = Steady::now();
    w.disarm();
    EXPECT_TRUE(slow.finished.load()) << "disarm returned while the callback ran";
    EXPECT_GE(Steady::now() - before, 50ms);
    target.reset();
    EXPECT_EQ(slow.calls.load(), 1);
}

TEST(WatchdogDisarm, WaitsForACallbackWhoseArmingWasReplacedAfterItFired) {
    Slow slow;
    auto target = std::make_unique<Target>();
    slow.target = target.get();
    Watchdog w("test-wd-disarm", core::system_clock(), [&] { slow.callback(); });
    w.arm(Steady::now());
    ASSERT_TRUE(wait_until(slow.entered, 5s));
    // The thread took the first arming and runs its callback; a new arming replaces nothing it
    // could still take back, and the disarm of that one must still wait.
    w.arm(Steady::now() + 1h);
    w.disarm();
    EXPECT_TRUE(slow.finished.load()) << "disarm returned while the callback of the replaced arming ran";
    target.reset();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(slow.calls.load(), 1);
}

// Many short armings that fire while the other side disarms at once and frees what the callback
// uses: never a callback after the disarm returned.
TEST(WatchdogDisarm, NoCallbackOutlivesADisarmRacingIt) {
    std::atomic<Target*> target{nullptr};
    std::atomic<bool> late{false};
    std::atomic<bool> disarmed{false};
    Watchdog w("test-wd-disarm", core::system_clock(), [&] {
        if (disarmed.load()) late = true;
        std::this_thread::sleep_for(20us);
        ++target.load()->writes;
    });
    for (int i = 0; i < 300; ++i) {
        auto t = std::make_unique<Target>();
        target = t.get();
        disarmed = false;
        w.arm(Steady::now() + std::chrono::microseconds(i % 50));
        std::this_thread::sleep_for(std::chrono::microseconds(i % 70));
        if (i % 3 == 0) w.arm(Steady::now() + 1h);  // replace whatever it may have taken already
        w.disarm();
        disarmed = true;
        t.reset();
    }
    EXPECT_FALSE(late.load());
}

}  // namespace
}  // namespace nv::platform
