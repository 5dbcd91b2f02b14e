// Link discovery end to end, in a private network namespace of its own, with N instances on
// one interface (a veth whose other end is idle; the host has no dummy driver):
//   BM_ListEachOther/N: from the moment the last of N instances has started until every one
//   lists the other N-1 (target < 300 ms at N = 8).
//   BM_Idle8: 8 instances that know each other, left alone for 30 s: CPU per instance (target
//   < 1 % of one core), the most prune tasks alive in any instance (target <= 2) and the
//   growth of the resident set over the last 25 s (target: none to speak of).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/discovery/link_instance.h"
#include "link_bench_net.h"

namespace {

using namespace nv::link;
using Clock = std::chrono::steady_clock;

bool enter_namespace() { return nv::bench::enter_link_namespace("nvdisc", "10.75.0.1/24"); }

struct Fleet {
    std::vector<std::unique_ptr<LinkInstance>> links;
    std::vector<nv::core::Receiver<PeerStateChanges>> changes;
    std::jthread controller;  // takes every change list, as the controller would

    bool start(int n) {
        for (int i = 0; i < n; ++i) {
            PeerState self;
            self.node_id.bytes = {0x42, 0x4E, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(i + 1)};
            self.timeline.tempo = 120;
            auto started = start_discovery(self);
            if (!started) return false;
            changes.push_back((*started)->take_changes());
            links.push_back(std::move(*started));
        }
        controller = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                for (auto& rx : changes)
                    while (rx.try_recv()) {
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        return true;
    }
    bool all_listed() const {
        for (const auto& link : links) {
            std::lock_guard lock(link->peers()->mutex);
            if (link->peers()->entries.size() != links.size() - 1) return false;
        }
        return true;
    }
    ~Fleet() {
        controller = {};
        links.clear();
    }
};

void BM_ListEachOther(benchmark::State& state) {
    if (!enter_namespace()) {
        state.SkipWithError("no network namespace (needs CAP_NET_ADMIN)");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Fleet fleet;
        if (!fleet.start(n)) {
            state.SkipWithError("start_discovery failed");
            return;
        }
        const auto started = Clock::now();
        while (!fleet.all_listed() && Clock::now() - started < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (!fleet.all_listed()) state.SkipWithError("not every instance listed the others within 5 s");
    }
}
BENCHMARK(BM_ListEachOther)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

long rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

void BM_Idle8(benchmark::State& state) {
    if (!enter_namespace()) {
        state.SkipWithError("no network namespace (needs CAP_NET_ADMIN)");
        return;
    }
    for (auto _ : state) {
        Fleet fleet;
        if (!fleet.start(8)) {
            state.SkipWithError("start_discovery failed");
            return;
        }
        while (!fleet.all_listed()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double cpu_before = nv::bench::cpu_seconds();
        const long rss_before = rss_kib();
        const auto begun = Clock::now();
        int most_prunes = 0;
        while (Clock::now() - begun < std::chrono::seconds(25)) {
            for (const auto& link : fleet.links)
                most_prunes = std::max(most_prunes, link->messenger()->live_prunes->load());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double wall = std::chrono::duration<double>(Clock::now() - begun).count();
        state.counters["cpu_pct_per_instance"] = 100.0 * (nv::bench::cpu_seconds() - cpu_before) / wall / 8;
        state.counters["max_live_prunes"] = most_prunes;
        state.counters["rss_growth_kib"] = static_cast<double>(rss_kib() - rss_before);
        state.counters["still_listed"] = fleet.all_listed();
    }
}
BENCHMARK(BM_Idle8)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
