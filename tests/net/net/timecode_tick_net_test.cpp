// The frame-cadence timer on a real network thread: what a tick returns goes through the command
// dispatch in order, and the next tick runs at the instant the tick asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <future>
#include <thread>

#include "async/stop.h"
#include "net/net/harness.h"

namespace nv::net::test {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Timecode waits for one turn of the runtime before it records: a dispatch that did not await each
// handler would let the next command overtake it.
asio::awaitable<void> record_output(std::shared_ptr<Recorder> r, msg::NetworkCommand c) {
    if (auto* tc = std::get_if<msg::cmd::SendArtnetTimecode>(&c)) {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        r->add("tc " + std::to_string(tc->frames));
    } else if (auto* dmx = std::get_if<msg::cmd::SendArtnetDmx>(&c)) {
        r->add("dmx " + std::to_string(dmx->value));
    }
}

struct TickLog {
    std::mutex mutex;
    std::vector<Clock::time_point> called;     // the `now` of every call
    std::vector<Clock::time_point> requested;  // what each call returned
};

constexpr int kTicks = 200;
constexpr std::chrono::microseconds kPeriod{4'000};

TEST(TimecodeTick, CommandsRunInOrderAndEachTickRunsAtTheInstantTheLastOneAsked) {
    auto log = std::make_shared<TickLog>();
    Harness h({}, [log](Services& s, const std::shared_ptr<Recorder>& rec) {
        s.artnet_output = [rec](msg::NetworkCommand c, async::UdpSocketRef) {
            return record_output(rec, std::move(c));
        };
        s.timecode_tick = [log](Clock::time_point now, std::vector<msg::NetworkCommand>& out) {
            std::lock_guard lock(log->mutex);
            const int n = static_cast<int>(log->called.size());
            log->called.push_back(now);
            // The instant asked for lies on a grid, so a late wake-up shows as lateness, not as drift.
            const Clock::time_point next =
                n >= kTicks ? now + std::chrono::hours(1) : log->called.front() + (n + 1) * kPeriod;
            log->requested.push_back(next);
            if (n < kTicks) {
                out.push_back(msg::cmd::SendArtnetTimecode{0, 0, 0, static_cast<std::uint8_t>(n), 25.0});
                out.push_back(msg::cmd::SendArtnetDmx{1, 0, static_cast<std::uint8_t>(n)});
            }
            return next;
        };
    });
    // Channel commands keep flowing between ticks.
    for (int i = 0; i < 20; ++i) h.send(msg::cmd::SendArtnetDmx{2, 0, 255});
    ASSERT_TRUE(h.recorder->wait_for([&] { return h.recorder->count("dmx " + std::to_string(kTicks - 1)) == 1; }, 10s));
    std::this_thread::sleep_for(50ms);  // a tick past the last one would show now

    std::vector<std::string> ticked;
    for (auto& e : h.recorder->events())
        if (e != "dmx 255") ticked.push_back(e);
    std::vector<std::string> want;
    for (int n = 0; n < kTicks; ++n) {
        want.push_back("tc " + std::to_string(n));
        want.push_back("dmx " + std::to_string(n));
    }
    EXPECT_EQ(ticked, want);
    EXPECT_EQ(h.recorder->count("dmx 255"), 20u);

    std::lock_guard lock(log->mutex);
    ASSERT_EQ(log->called.size(), static_cast<std::size_t>(kTicks + 1));  // the last one asked for an hour
    std::vector<std::int64_t> late_us;
    for (std::size_t i = 1; i < log->called.size(); ++i) {
        const auto late = log->called[i] - log->requested[i - 1];
        EXPECT_GE(late, Clock::duration::zero()) << "tick " << i << " ran early";
        late_us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(late).count());
    }
    std::sort(late_us.begin(), late_us.end());
    std::printf("wake-up lateness over %zu ticks: p50 %lld us, p99 %lld us, max %lld us\n", late_us.size(),
                static_cast<long long>(late_us[late_us.size() / 2]),
                static_cast<long long>(late_us[late_us.size() * 99 / 100]), static_cast<long long>(late_us.back()));
}

TEST(TimecodeTick, StandInWaitsASecondAndTheThreadEndsWhileATickWaits) {
    Services stub = stub_services();
    std::vector<msg::NetworkCommand> out;
    const Clock::time_point t0{std::chrono::seconds(5)};
    EXPECT_EQ(stub.timecode_tick(t0, out), t0 + std::chrono::seconds(1));
    EXPECT_TRUE(out.empty());

    auto calls = std::make_shared<std::atomic<int>>(0);
    auto handle = start_network_thread(
        Services{.timecode_tick = [calls](Clock::time_point now, std::vector<msg::NetworkCommand>&) {
            ++*calls;
            return now + std::chrono::hours(1);
        }});
    for (int i = 0; i < 500 && calls->load() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(calls->load(), 1);
    handle.commands.send(msg::cmd::StopAllTasks{});
    auto joined = std::make_shared<std::promise<void>>();
    auto done = joined->get_future();
    std::thread([thread = handle.thread, joined] {
        thread->join();
        joined->set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "the thread did not end while its tick waited";
    EXPECT_EQ(calls->load(), 1);
}

asio::awaitable<async::ServiceResult> keep_until_stop(std::stop_token stop) {
    co_await async::wait_for_stop(std::move(stop));
    co_return async::ServiceResult{};
}

TEST(TimecodeTick, TcnetMasterGetsTheLiveClockAndItsOrigin) {
    auto clock = std::make_shared<core::Seqlock<msg::ClockLine>>();
    NetworkOptions options;
    options.live_clock = clock;
    options.live_clock_origin = [] { return 12.5; };
    auto got = std::make_shared<std::promise<async::TcnetArgs>>();
    Harness h(std::move(options), [got](Services& s, const std::shared_ptr<Recorder>&) {
        s.tcnet_master = [got](async::TcnetArgs args, std::stop_token stop) {
            got->set_value(args);
            return keep_until_stop(std::move(stop));
        };
    });
    h.send(msg::cmd::StartTcnet{"127.0.0.1"});
    auto args = got->get_future();
    ASSERT_EQ(args.wait_for(5s), std::future_status::ready);
    const async::TcnetArgs a = args.get();
    EXPECT_EQ(a.clock.get(), clock.get());
    ASSERT_TRUE(a.clock_origin);
    EXPECT_EQ(a.clock_origin(), 12.5);
    h.send(msg::cmd::StopTcnet{});
}

}  // namespace
}  // namespace nv::net::test
