#include "core/worker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using nv::core::sleep_for;
using nv::core::Worker;

namespace {

std::string current_thread_name() {
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

}  // namespace

TEST(Worker, NamesItsThreadAndStopsAndJoinsWhenDestroyed) {
    std::promise<std::string> seen;
    std::atomic<bool> finished = false;
    {
        Worker w("deck-processing-worker", [&](std::stop_token stop) {
            seen.set_value(current_thread_name());
            sleep_for(stop, 1h);
            finished = true;
        });
        EXPECT_EQ(w.name(), "deck-processing-worker");
        EXPECT_EQ(seen.get_future().get(), "deck-processing");  // the OS keeps 15 bytes
    }
    EXPECT_TRUE(finished);
}

TEST(Worker, MoveAssignmentStopsTheThreadItReplaces) {
    std::atomic<int> finished = 0;
    auto body = [&](std::stop_token stop) {
        sleep_for(stop, 1h);
        ++finished;
    };
    Worker a("a", body);
    Worker b("b", body);
    a = std::move(b);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(a.name(), "b");
    EXPECT_TRUE(a.joinable());
    a.request_stop();
    a.join();
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(a.joinable());
}

TEST(SleepFor, ReturnsFalseAtOnceWhenStoppedAndTrueAfterTheFullTime) {
    {
        std::stop_source source;
        source.request_stop();
        EXPECT_FALSE(sleep_for(source.get_token(), 1h));
    }
    {
        std::stop_source source;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(20ms);
            source.request_stop();
        });
        EXPECT_FALSE(sleep_for(source.get_token(), 1h));  // a missed wake-up hangs here
    }
    {
        std::stop_source source;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(sleep_for(source.get_token(), 20ms));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    }
}
