// Logging from many threads while the file writer is stuck: the callers must never wait.
// Reports the worst single call over 200,000 events from 8 threads (target: under 1 ms).
// The first repetition includes the threads' first allocations; the later ones show steady state.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/log_writer.h"
#include "core/log.h"

namespace {

void BM_LogStalledWriter(benchmark::State& state) {
    constexpr int kThreads = 8;
    constexpr int kEvents = 200'000;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("nv-log-bench-" + std::to_string(::getpid()));
    for (auto _ : state) {
        auto writer = nv::app::LogWriter::start(folder);
        if (!writer) {
            state.SkipWithError(writer.error().text.c_str());
            return;
        }
        (*writer)->stall_for_test(true);
        auto previous = nv::log::set_sink(*writer);

        std::vector<std::int64_t> worst(kThreads, 0);
        std::vector<std::int64_t> total(kThreads, 0);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                nv::log::Sink& sink = **writer;
                const bool through_front_end = state.range(0) == 1;
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                for (int i = 0; i < kEvents / kThreads; ++i) {
                    const auto begin = std::chrono::steady_clock::now();
                    if (through_front_end)
                        nv::log::info("NembraViewer3::bench", "event {} from thread {}", i, t);
                    else
                        sink.write(nv::log::Event{nv::log::Level::Info, "NembraViewer3::bench",
                                                  fmt::format("event {} from thread {}", i, t), {}, {}});
                    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - begin)
                                        .count();
                    worst[t] = std::max(worst[t], ns);
                    total[t] += ns;
                }
            });
        }
        for (auto& th : threads) th.join();

        nv::log::set_sink(previous);
        state.counters["worst_call_us"] = static_cast<double>(*std::max_element(worst.begin(), worst.end())) / 1000.0;
        std::int64_t sum = 0;
        for (auto v : total) sum += v;
        state.counters["mean_call_ns"] = static_cast<double>(sum) / kEvents;
        state.counters["queued"] = static_cast<double>((*writer)->pending());
        state.counters["dropped"] = static_cast<double>((*writer)->dropped());
        (*writer)->stall_for_test(false);
        (*writer)->stop();
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace

// Arg 1: through nv::log::info (what callers see); arg 0: the writer's own part only.
BENCHMARK(BM_LogStalledWriter)->Arg(1)->Arg(0)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
