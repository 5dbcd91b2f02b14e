#include "bus/mediator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace msg = nv::msg;

using nv::bus::BusRuntime;
using nv::bus::Mediator;
using nv::msg::NumericEvent;
using nv::msg::StringEvent;

namespace {

// Records what the subscribers saw; wait_for(n) waits until n entries arrived.
struct Record {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> seen;
    void add(std::string s) {
        {
            std::lock_guard lock(mutex);
            seen.push_back(std::move(s));
        }
        cv.notify_all();
    }
    std::vector<std::string> wait_for(std::size_t n) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= n; });
        return seen;
    }
};

std::string num(const char* tag, std::uint32_t p, double v) {
    return std::string(tag) + ":" + std::to_string(p) + ":" + std::to_string(int(v));
}

}  // namespace

TEST(Mediator, LaterSubscriptionReplacesEarlier) {
    Record r;
    auto bus_runtime = BusRuntime::start();
    ASSERT_TRUE(bus_runtime);
    auto bus = bus_runtime->mediator();
    bus->subscribe_numeric(0, [&](std::uint32_t p, double v) { r.add(num("first", p, v)); });
    bus->subscribe_numeric(0, [&](std::uint32_t p, double v) { r.add(num("second", p, v)); });
    bus->subscribe_string(9, [&](std::uint32_t, std::string) { r.add("end"); });
    ASSERT_TRUE(bus->publish(msg::NumericEvent{0, 7, 3.0}));
    ASSERT_TRUE(bus->publish(msg::StringEvent{9, 0, ""}));
    EXPECT_EQ(r.wait_for(2), (std::vector<std::string>{"second:7:3", "end"}));
}

TEST(Mediator, EventsReachOnlySubscribersOfTheirForm) {
    Record r;
    auto bus_runtime = BusRuntime::start();
    ASSERT_TRUE(bus_runtime);
    auto bus = bus_runtime->mediator();
    bus->set_numeric_hook([&](std::uint32_t p, double v) { r.add(num("hook", p, v)); });
    bus->subscribe_numeric(0, [&](std::uint32_t p, double v) { r.add(num("n0", p, v)); });
    bus->subscribe_string(2, [&](std::uint32_t d, std::string t) { r.add("s2:" + std::to_string(d) + ":" + t); });
    bus->publish(msg::NumericEvent{2, 0, 1.0});   // numeric form of a text id: hook only
    bus->publish(msg::StringEvent{0, 1, "x"});    // text form of a numeric id: nobody
    bus->publish(msg::NumericEvent{99, 5, 2.0});  // unknown id: hook only
    bus->publish(msg::NumericEvent{0, 1, 4.0});
    bus->publish(msg::StringEvent{2, 3, "Title"});
    EXPECT_EQ(r.wait_for(5), (std::vector<std::string>{"hook:0:1", "hook:5:2", "hook:1:4", "n0:1:4", "s2:3:Title"}));
}

// A subscriber that publishes must neither deadlock nor lose the event; delivery stays in order.
TEST(Mediator, SubscriberMayPublish) {
    Record r;
    auto bus_runtime = BusRuntime::start();
    ASSERT_TRUE(bus_runtime);
    auto bus = bus_runtime->mediator();
    std::weak_ptr<Mediator> weak = bus;
    bus->subscribe_numeric(0, [&, weak](std::uint32_t, double v) {
        r.add(num("live", 0, v));
        if (auto b = weak.lock()) b->publish(msg::NumericEvent{4, 0, v});
    });
    bus->subscribe_numeric(4, [&](std::uint32_t, double v) { r.add(num("tcb", 0, v)); });
    for (int i = 1; i <= 3; ++i) bus->publish(msg::NumericEvent{0, 0, double(i)});
    const auto seen = r.wait_for(6);
    ASSERT_EQ(seen.size(), 6u);
    std::vector<std::string> lives, tcbs;
    for (const auto& s : seen) (s.starts_with("live") ? lives : tcbs).push_back(s);
    EXPECT_EQ(lives, (std::vector<std::string>{"live:0:1", "live:0:2", "live:0:3"}));
    EXPECT_EQ(tcbs, (std::vector<std::string>{"tcb:0:1", "tcb:0:2", "tcb:0:3"}));
    EXPECT_EQ(seen.front(), "live:0:1");
}

// A subscriber may hold the last handle to the bus; only the runtime owns the thread, so its end
// still joins the dispatcher, after the running callback has returned.
TEST(Mediator, RuntimeEndJoinsEvenWhenASubscriberHoldsTheLastHandle) {
    std::atomic<bool> returned = false;
    std::promise<void> entered;
    auto runtime = std::make_optional(*BusRuntime::start());
    {
        auto bus = runtime->mediator();
        bus->subscribe_numeric(1, [bus, &entered, &returned](std::uint32_t, double) {
            entered.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            returned = true;
        });
        bus->publish(msg::NumericEvent{1, 0, 1.0});
    }
    entered.get_future().wait();
    runtime.reset();
    EXPECT_TRUE(returned);
}

TEST(Mediator, ShutdownStopsDeliveryAndPublishing) {
    Record r;
    auto bus_runtime = BusRuntime::start();
    ASSERT_TRUE(bus_runtime);
    auto bus = bus_runtime->mediator();
    bus->subscribe_numeric(1, [&](std::uint32_t, double) { r.add("on"); });
    bus->publish(msg::NumericEvent{1, 0, 1.0});
    r.wait_for(1);
    bus->shutdown();
    EXPECT_FALSE(bus->publish(msg::NumericEvent{1, 0, 1.0}));
    bus->shutdown();  // twice is harmless
    EXPECT_EQ(r.seen.size(), 1u);
}

// A flood of text events (record cue, add to setlist) must not hold back a live-deck selection:
// the text events waiting are bounded and what does not fit is dropped; the control event is not.
TEST(Mediator, TextFloodNeitherQueuesUnboundedNorHoldsBackControlEvents) {
    auto bus_runtime = BusRuntime::start();
    ASSERT_TRUE(bus_runtime);
    auto bus = bus_runtime->mediator();
    std::promise<void> first_text;
    std::promise<void> gate_open;
    std::shared_future<void> gate = gate_open.get_future().share();
    std::atomic<std::size_t> texts = 0;
    std::atomic<std::size_t> texts_before_live = 0;
    std::promise<void> live_seen;
    bus->subscribe_string(2, [&](std::uint32_t, std::string) {
        if (texts++ == 0) {
            first_text.set_value();
            gate.wait();  // the dispatcher is busy while the flood arrives
        }
    });
    bus->subscribe_numeric(0, [&](std::uint32_t, double) {
        texts_before_live = texts.load();
        live_seen.set_value();
    });
    ASSERT_TRUE(bus->publish(msg::StringEvent{2, 1, "cue"}));
    first_text.get_future().wait();
    constexpr std::size_t kFlood = 100'000;
    std::size_t refused = 0;
    for (std::size_t i = 0; i < kFlood; ++i)
        if (!bus->publish(msg::StringEvent{2, 1, "cue"})) ++refused;
    ASSERT_TRUE(bus->publish(msg::NumericEvent{0, 2, 1.0}));
    gate_open.set_value();
    ASSERT_EQ(live_seen.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_GT(refused, 0u);
    EXPECT_LE(texts_before_live.load(), nv::bus::kTextLaneCapacity + 1);  // not the whole flood
}

// Text and numeric events interleaved keep their publish order, also once texts were dropped.
TEST(Mediator, OrderIsKeptAcrossFormsAfterAnOverflow) {
    Record r;
    auto bus_runtime = BusRuntime::start();
    ASSERT_TRUE(bus_runtime);
    auto bus = bus_runtime->mediator();
    std::promise<void> gate_open;
    std::shared_future<void> gate = gate_open.get_future().share();
    std::promise<void> holding;
    bus->subscribe_numeric(9, [&](std::uint32_t, double) {
        holding.set_value();
        gate.wait();
    });
    bus->subscribe_string(3, [&](std::uint32_t d, std::string t) {
        if (d < 1000) r.add("s" + std::to_string(d) + t);
    });
    bus->subscribe_numeric(1, [&](std::uint32_t p, double v) { r.add(num("n", p, v)); });
    bus->publish(msg::NumericEvent{9, 0, 0.0});
    holding.get_future().wait();
    for (std::uint32_t i = 0; i < 3; ++i) {
        bus->publish(msg::StringEvent{3, i, "t"});
        bus->publish(msg::NumericEvent{1, i, double(i)});
    }
    for (std::uint32_t i = 0; i < nv::bus::kTextLaneCapacity; ++i) bus->publish(msg::StringEvent{3, 1000, ""});
    EXPECT_FALSE(bus->publish(msg::StringEvent{3, 7, "dropped"}));
    EXPECT_TRUE(bus->publish(msg::NumericEvent{1, 7, 7.0}));
    gate_open.set_value();
    EXPECT_EQ(r.wait_for(7), (std::vector<std::string>{"s0t", "n:0:0", "s1t", "n:1:1", "s2t", "n:2:2", "n:7:7"}));
}
