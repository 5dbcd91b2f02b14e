#include "platform/thread_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

namespace nv::platform {
namespace {

struct Scheduling {
    int policy = -1;
    int priority = -1;
};
Scheduling current() {
    Scheduling s;
    sched_param p{};
    pthread_getschedparam(pthread_self(), &s.policy, &p);
    s.priority = p.sched_priority;
    return s;
}

// Granted, the thread runs round-robin at the timing priority; refused, it keeps what it had.
TEST(ThreadPriority, GrantedOrLeftAsItWas) {
    std::thread([] {
        const auto before = current();
        const auto r = use_timing_priority();
        const auto after = current();
        if (r) {
            EXPECT_EQ(after.policy, SCHED_RR);
            EXPECT_EQ(after.priority, kTimingPriority);
        } else {
            EXPECT_FALSE(r.error().text.empty());
            EXPECT_EQ(after.policy, before.policy);
            EXPECT_EQ(after.priority, before.priority);
        }
    }).join();
}

}  // namespace
}  // namespace nv::platform
