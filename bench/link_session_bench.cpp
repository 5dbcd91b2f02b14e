// Link sessions end to end, in a private network namespace of its own, with N session
// controllers on one interface (a veth whose other end is idle; the host has no dummy driver):
//   BM_OneSession/N: from the moment the last of N instances has started until all are in one
//   session with equal timelines, each counting the other N-1 (target < 1.5 s at N = 8).
//   BM_CommitReachesAll: 8 instances in one session; one commits a new tempo and beat, timed
//   until every other instance holds the same timeline (target p99 < 150 ms).
//   BM_Idle8: 8 instances in one session left alone for 30 s: CPU per instance (target < 1 %
//   of one core).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/session/link_session.h"
#include "link/session/timeline.h"
#include "link_bench_net.h"

namespace {

using namespace nv::link;
using Clock = std::chrono::steady_clock;

bool enter_namespace() { return nv::bench::enter_link_namespace("nvsess", "10.76.0.1/24"); }

struct Fleet {
    std::vector<std::shared_ptr<LinkSession>> links;

    bool start(int n) {
        for (int i = 0; i < n; ++i) {
            auto started = LinkSession::start();
            if (!started) return false;
            links.push_back(std::move(*started));
        }
        return true;
    }
    // One session, one timeline, everyone counting the others.
    bool settled() const {
        const auto first = links.front()->status();
        for (const auto& link : links) {
            const auto s = link->status();
            if (s.session != first.session || !(s.timeline == first.timeline) || s.peers != links.size() - 1)
                return false;
        }
        return true;
    }
    bool wait_settled(std::chrono::seconds limit) const {
        const auto end = Clock::now() + limit;
        while (!settled() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::microseconds(500));
        return settled();
    }
};

void BM_OneSession(benchmark::State& state) {
    if (!enter_namespace()) {
        state.SkipWithError("no network namespace (needs CAP_NET_ADMIN)");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Fleet fleet;
        if (!fleet.start(n)) {
            state.SkipWithError("LinkSession::start failed");
            return;
        }
        const auto started = Clock::now();
        const bool ok = fleet.wait_settled(std::chrono::seconds(10));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (!ok) state.SkipWithError("no single session within 10 s");
    }
}
BENCHMARK(BM_OneSession)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CommitReachesAll(benchmark::State& state) {
    if (!enter_namespace()) {
        state.SkipWithError("no network namespace (needs CAP_NET_ADMIN)");
        return;
    }
    Fleet fleet;
    if (!fleet.start(8) || !fleet.wait_settled(std::chrono::seconds(10))) {
        state.SkipWithError("no single session");
        return;
    }
    std::vector<double> ms;
    int beat = 0;
    for (auto _ : state) {
        const double bpm = 100.0 + (beat % 50);
        const auto begun = Clock::now();
        fleet.links.front()->set_tempo(++beat % 4 + 1, bpm);
        while (std::chrono::duration<double>(Clock::now() - begun).count() < 2.0) {
            const auto want = fleet.links.front()->status().timeline;
            if (want.tempo == 60'000'000.0 / static_cast<double>(micros_per_beat(bpm)) && fleet.settled()) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double took = std::chrono::duration<double>(Clock::now() - begun).count();
        state.SetIterationTime(took);
        ms.push_back(took * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // as a deck's beats come
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_CommitReachesAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_Idle8(benchmark::State& state) {
    if (!enter_namespace()) {
        state.SkipWithError("no network namespace (needs CAP_NET_ADMIN)");
        return;
    }
    for (auto _ : state) {
        Fleet fleet;
        if (!fleet.start(8) || !fleet.wait_settled(std::chrono::seconds(10))) {
            state.SkipWithError("no single session");
            return;
        }
        const double cpu_before = nv::bench::cpu_seconds();
        const auto begun = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(30));
        const double wall = std::chrono::duration<double>(Clock::now() - begun).count();
        state.counters["cpu_pct_per_instance"] = 100.0 * (nv::bench::cpu_seconds() - cpu_before) / wall / 8;
        state.counters["still_one_session"] = fleet.settled();
    }
}
BENCHMARK(BM_Idle8)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
