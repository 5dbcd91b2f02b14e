// Logging from many threads while the file writer is stuck: the callers must never wait.
// 200,000 events from 8 threads; reports the worst single call (target: under 1 ms), the
// 99.9th percentile, and the logging threads' voluntary context switches: a call that waited
// for anything (a lock, the disk) shows there, while preemption on a busy machine only shows
// as involuntary switches and a longer worst call; first touches of fresh heap memory show as
// page faults. Through the front end, the per-place limit holds back all but a few of them.
// Also: the cost of a call that the per-place limit holds back, from one thread and from 8 at
// the same place, and a timing thread's lines that get through.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/log_writer.h"
#include "core/log.h"
#include "platform/process.h"

namespace {

constexpr int kThreads = 8;
constexpr int kEvents = 200'000;

void BM_LogStalledWriter(benchmark::State& state) {
    const bool through_front_end = state.range(0) == 1;
    const auto folder =
        std::filesystem::temp_directory_path() / ("nv-log-bench-" + std::to_string(nv::platform::process_id()));
    for (auto _ : state) {
        auto writer = nv::app::LogWriter::start(folder);
        if (!writer) {
            state.SkipWithError(writer.error().text.c_str());
            return;
        }
        (*writer)->stall_for_test(true);
        auto previous = nv::log::set_sink(*writer);

        std::vector<std::vector<std::int64_t>> samples(kThreads);
        std::vector<long> voluntary(kThreads), involuntary(kThreads), faults(kThreads);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                nv::log::Sink& sink = **writer;
                auto& mine = samples[t];
                mine.reserve(kEvents / kThreads);
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                const auto before = nv::platform::thread_resource_usage();
                for (int i = 0; i < kEvents / kThreads; ++i) {
                    const auto begin = std::chrono::steady_clock::now();
                    if (through_front_end)
                        nv::log::info("NembraViewer3::bench", "event {} from thread {}", i, t);
                    else
                        sink.write(nv::log::Event{nv::log::Level::Info,
                                                  "NembraViewer3::bench",
                                                  fmt::format("event {} from thread {}", i, t),
                                                  {},
                                                  {}});
                    mine.push_back(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin)
                            .count());
                }
                const auto after = nv::platform::thread_resource_usage();
                voluntary[t] = after.voluntary_switches - before.voluntary_switches;
                involuntary[t] = after.involuntary_switches - before.involuntary_switches;
                faults[t] = after.minor_faults - before.minor_faults;
            });
        }
        for (auto& th : threads) th.join();
        nv::log::set_sink(previous);

        std::vector<std::int64_t> all;
        for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
        std::sort(all.begin(), all.end());
        std::int64_t sum = 0;
        for (auto v : all) sum += v;
        state.counters["worst_call_us"] = static_cast<double>(all.back()) / 1000.0;
        state.counters["p999_call_us"] = static_cast<double>(all[all.size() * 999 / 1000]) / 1000.0;
        state.counters["mean_call_ns"] = static_cast<double>(sum) / static_cast<double>(all.size());
        state.counters["calls_over_1ms"] =
            static_cast<double>(all.end() - std::upper_bound(all.begin(), all.end(), 1'000'000));
        long vol = 0, invol = 0, minflt = 0;
        for (int t = 0; t < kThreads; ++t) {
            vol += voluntary[t];
            invol += involuntary[t];
            minflt += faults[t];
        }
        state.counters["page_faults"] = static_cast<double>(minflt);
        state.counters["voluntary_switches"] = static_cast<double>(vol);
        state.counters["involuntary_switches"] = static_cast<double>(invol);
        state.counters["queued"] = static_cast<double>((*writer)->pending());
        state.counters["dropped"] = static_cast<double>((*writer)->dropped());
        (*writer)->stall_for_test(false);
        (*writer)->stop();
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// Takes every event and keeps none: the calls measured are held back before they reach it.
class NullSink final : public nv::log::Sink {
public:
    void write(nv::log::Event) override {}
};

void BM_SuppressedCall(benchmark::State& state) {
    static std::shared_ptr<nv::log::Sink> previous;
    if (state.thread_index() == 0) previous = nv::log::set_sink(std::make_shared<NullSink>());
    std::uint64_t i = 0;
    for (auto _ : state) nv::log::info("NembraViewer3::bench", "held back {} from thread {}", ++i, state.thread_index());
    if (state.thread_index() == 0) nv::log::set_sink(previous);
}

// A timing thread's lines into a running writer, each about a subject of its own so that the limit
// lets them all through, paced 20 us apart: what one call costs that thread, its worst call, whether
// it ever waited (voluntary switches), and what the writer's slots made at start could not take.
void BM_RealTimeLine(benchmark::State& state) {
    constexpr int kLines = 2000;
    const auto folder =
        std::filesystem::temp_directory_path() / ("nv-log-bench-rt-" + std::to_string(nv::platform::process_id()));
    for (auto _ : state) {
        auto writer = nv::app::LogWriter::start(folder);
        if (!writer) {
            state.SkipWithError(writer.error().text.c_str());
            return;
        }
        auto previous = nv::log::set_sink(*writer);
        std::vector<std::int64_t> calls;
        calls.reserve(kLines);
        nv::platform::ResourceUsage before{}, after{};
        std::thread timing([&] {
            nv::log::set_thread_name("network");
            nv::log::set_real_time_thread(true);
            before = nv::platform::thread_resource_usage();
            for (int i = 0; i < kLines; ++i) {
                const auto begin = std::chrono::steady_clock::now();
                nv::log::warn(nv::log::kNetworking, nv::log::Subject::id(i), "YRP: bad packet {} from {}", i,
                              "192.168.1.30");
                const auto end = std::chrono::steady_clock::now();
                calls.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count());
                while (std::chrono::steady_clock::now() - end < std::chrono::microseconds(20)) {
                }
            }
            after = nv::platform::thread_resource_usage();
        });
        timing.join();
        nv::log::set_sink(previous);
        (*writer)->stop();
        std::sort(calls.begin(), calls.end());
        std::int64_t sum = 0;
        for (auto v : calls) sum += v;
        state.counters["mean_call_ns"] = static_cast<double>(sum) / kLines;
        state.counters["p999_call_us"] = static_cast<double>(calls[kLines * 999 / 1000]) / 1000.0;
        state.counters["worst_call_us"] = static_cast<double>(calls.back()) / 1000.0;
        state.counters["voluntary_switches"] =
            static_cast<double>(after.voluntary_switches - before.voluntary_switches);
        state.counters["dropped"] = static_cast<double>((*writer)->dropped());
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace

BENCHMARK(BM_RealTimeLine)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The time per iteration is the cost of one held-back call on each thread.
BENCHMARK(BM_SuppressedCall)->Threads(1)->Threads(8)->UseRealTime();

// Arg 1: through nv::log::info (what callers see); arg 0: the writer's own part only.
// The first repetition includes the threads' first allocations.
BENCHMARK(BM_LogStalledWriter)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
