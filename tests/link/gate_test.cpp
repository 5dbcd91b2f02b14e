#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "link/session/enable_gate.h"
#include "link/task_set.h"

namespace {

using namespace nv::link;
namespace asio = boost::asio;

// A gated consumer: records every message it is let through and keeps the read side of the
// last one until `release` is notified.
struct Consumer {
    std::vector<int> handled;
    std::shared_ptr<std::atomic<std::uint64_t>> ack;
    Notify release;
    bool hold = false;
    bool ended = false;
};

asio::awaitable<void> consume(EnableGate& gate, nv::async::AsyncReceiver<int>& messages, Consumer& c) {
    EnableReceiver rx = gate.subscribe();
    for (;;) {
        auto next = next_gated_event(gate, rx, *c.ack, messages);
        auto event = co_await std::move(next);
        if (!event) break;
        c.handled.push_back(event->message);
        if (c.hold) {
            const auto seen = c.release.epoch();
            co_await c.release.wait(seen);
        }
    }
    c.ended = true;
}

struct GateFixture : ::testing::Test {
    EnableGate gate;
    nv::async::AsyncChannelPair<int> channel = nv::async::make_async_channel<int>(16);
    Consumer consumer;
    asio::io_context io;  // goes first: the tasks' frames still see the gate and the consumer
    asio::executor_work_guard<asio::io_context::executor_type> keep = asio::make_work_guard(io);  // poll never stops it

    void start_consumer() {
        consumer.ack = gate.register_ack_cell();
        asio::co_spawn(io, consume(gate, channel.receiver, consumer), asio::detached);
        io.poll();
    }
    bool run(asio::awaitable<void> op) {
        bool done = false;
        asio::co_spawn(io, std::move(op), [&done](std::exception_ptr) { done = true; });
        io.poll();
        return done;
    }
};

TEST_F(GateFixture, WhatQueuedWhileOffIsDroppedBeforeTheAcknowledgement) {
    (void)channel.sender.try_send(1);
    (void)channel.sender.try_send(2);
    start_consumer();
    (void)channel.sender.try_send(3);  // arrives while disabled
    io.poll();
    (void)channel.sender.try_send(4);  // queued when enabling starts
    EXPECT_TRUE(run(enable_gate(gate)));
    EXPECT_EQ(consumer.ack->load(), 1u);
    EXPECT_EQ(gate.current(), LinkEnableState::enabled());
    (void)channel.sender.try_send(5);
    io.poll();
    EXPECT_EQ(consumer.handled, std::vector<int>{5});

    // Enabling again after a pause takes a new sequence number and drops the pause's items too.
    EXPECT_TRUE(run(disable_gate(gate)));
    (void)channel.sender.try_send(6);
    io.poll();
    EXPECT_TRUE(run(enable_gate(gate)));
    EXPECT_EQ(consumer.ack->load(), 2u);
    (void)channel.sender.try_send(7);
    io.poll();
    EXPECT_EQ(consumer.handled, (std::vector<int>{5, 7}));
}

TEST_F(GateFixture, EnableWaitsForEveryLiveTaskAndForgetsEndedOnes) {
    auto stray = gate.register_ack_cell();  // a task that never acknowledges
    start_consumer();
    bool enabled = false;
    asio::co_spawn(io, enable_gate(gate), [&](std::exception_ptr) { enabled = true; });
    io.poll();
    EXPECT_FALSE(enabled);
    EXPECT_EQ(gate.current(), LinkEnableState::enabling(1));
    stray.reset();  // that task ended
    gate.notify_ack();
    io.poll();
    EXPECT_TRUE(enabled);
}

TEST_F(GateFixture, DisableReturnsOnlyAfterReadersLetGo) {
    consumer.hold = true;
    start_consumer();
    ASSERT_TRUE(run(enable_gate(gate)));
    (void)channel.sender.try_send(1);
    io.poll();
    ASSERT_EQ(consumer.handled, std::vector<int>{1});
    EXPECT_EQ(gate.lock.readers(), 1u);

    bool disabled = false;
    asio::co_spawn(io, disable_gate(gate), [&](std::exception_ptr) { disabled = true; });
    io.poll();
    EXPECT_FALSE(disabled);
    EXPECT_EQ(gate.current(), LinkEnableState::disabled());

    consumer.release.notify_waiters();
    io.poll();
    EXPECT_TRUE(disabled);
    EXPECT_EQ(gate.lock.readers(), 0u);
    (void)channel.sender.try_send(2);  // the consumer is back at the gate: dropped
    io.poll();
    EXPECT_EQ(consumer.handled, std::vector<int>{1});
}

TEST_F(GateFixture, TheEndComesWhenEverySenderIsGone) {
    start_consumer();
    ASSERT_TRUE(run(enable_gate(gate)));
    channel.sender.reset();
    io.poll();
    EXPECT_TRUE(consumer.ended);
}

TEST_F(GateFixture, GatedTaskRunsOnlyUnderItsSequenceAndIsAbandonedOnDisable) {
    ASSERT_TRUE(run(enable_gate(gate)));
    auto shared_gate = std::shared_ptr<EnableGate>(&gate, [](EnableGate*) {});
    struct Work {
        bool started = false;
        bool frame_gone = false;
    };
    // The frames outlive the test body (the ungated one until the runtime goes): shared records.
    auto work = [](std::shared_ptr<Work> w) -> asio::awaitable<void> {
        struct Gone {
            std::shared_ptr<Work> w;
            ~Gone() { w->frame_gone = true; }
        } gone{w};
        w->started = true;
        Notify never;
        auto waiting = never.wait(never.epoch());
        co_await std::move(waiting);
    };
    auto stale = std::make_shared<Work>(), current = std::make_shared<Work>(), ungated = std::make_shared<Work>();
    spawn_gated(io.get_executor(), shared_gate, gate.sequence.load() - 1, work(stale));
    spawn_gated(io.get_executor(), shared_gate, gate.sequence.load(), work(current));
    spawn_gated(io.get_executor(), nullptr, 0, work(ungated));
    io.poll();
    EXPECT_FALSE(stale->started);
    EXPECT_TRUE(current->started);
    EXPECT_TRUE(ungated->started);
    EXPECT_EQ(gate.lock.readers(), 1u);

    EXPECT_TRUE(run(disable_gate(gate)));
    EXPECT_TRUE(current->frame_gone);
    EXPECT_FALSE(ungated->frame_gone);
    EXPECT_EQ(gate.lock.readers(), 0u);
}

TEST(TaskSet, ReportsHowEachTaskEndedAndCancelsTheRest) {
    asio::io_context io;
    std::vector<std::string> ends;
    {
        TaskSet set(io.get_executor());
        set.spawn([]() -> asio::awaitable<void> { co_return; }());
        set.spawn([]() -> asio::awaitable<void> {
            throw std::runtime_error("boom");
            co_return;
        }());
        set.spawn([]() -> asio::awaitable<void> {
            Notify never;
            co_await never.wait(never.epoch());
        }());
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                for (int i = 0; i < 2; ++i) ends.push_back(nv::async::describe(co_await set.join_next()));
                set.cancel_all();
                ends.push_back(nv::async::describe(co_await set.join_next()));
                ends.push_back(std::to_string(set.size()));
            },
            asio::detached);
        io.run();
    }
    EXPECT_EQ(ends, (std::vector<std::string>{"", "boom", "task was cancelled", "0"}));
}

}  // namespace
