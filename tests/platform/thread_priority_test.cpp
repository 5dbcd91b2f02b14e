#include "platform/thread_priority.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <mutex>
#include <thread>

#include "core/log.h"

namespace nv::platform {
namespace {

struct Lines : log::Sink {
    std::mutex mutex;
    std::vector<log::Event> events;
    void write(log::Event e) override {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
};

// Granted, the thread runs round-robin at the timing priority and a thread it starts begins in the
// ordinary class; refused, it keeps what it had and the error says why.
TEST(ThreadPriority, GrantedOnlyToTheTimingThreadOrLeftAsItWas) {
    std::thread([] {
        const std::string before = scheduling_text();
        EXPECT_EQ(before, "SCHED_OTHER priority 0");
        const auto r = use_timing_priority();
        if (r) {
            EXPECT_EQ(scheduling_text(), "SCHED_RR priority " + std::to_string(kTimingPriority));
            std::string child;
            std::thread([&child] { child = scheduling_text(); }).join();
            EXPECT_EQ(child, "SCHED_OTHER priority 0");
        } else {
            EXPECT_FALSE(r.error().text.empty());
            EXPECT_EQ(scheduling_text(), before);
        }
    }).join();
}

// One line per timing thread, with the class it has: a second start of the same thread logs nothing.
TEST(ThreadPriority, EachTimingThreadSaysOnceWhichClassItGot) {
    auto lines = std::make_shared<Lines>();
    auto previous = log::set_sink(lines);
    for (int i = 0; i < 2; ++i) {
        std::thread([] { enter_timing_class("timing-test"); }).join();
        std::thread([] { enter_timing_class("timing-test-2"); }).join();
    }
    log::set_sink(previous);
    ASSERT_EQ(lines->events.size(), 2u);
    const bool granted = lines->events[0].level == log::Level::Info;
    const std::string got =
        granted ? "SCHED_RR priority " + std::to_string(kTimingPriority) : "SCHED_OTHER priority 0 (real-time class refused: ";
    EXPECT_EQ(lines->events[0].message.rfind("Timing thread timing-test: " + got, 0), 0u) << lines->events[0].message;
    EXPECT_EQ(lines->events[1].message.rfind("Timing thread timing-test-2: " + got, 0), 0u) << lines->events[1].message;
    EXPECT_EQ(lines->events[1].level, granted ? log::Level::Info : log::Level::Warn);
}

}  // namespace
}  // namespace nv::platform
