// The live clock as its readers and its writer see it. Targets: a read (seqlocked load plus the
// position at an instant) under 50 ns with no lock, also while processing stores at full rate;
// the carried frame against the true playhead at 30 fps with 100 Hz reports (±3 ms): p50 lag
// under 10 ms, p95 within one frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "core/seqlock.h"
#include "deck/live_clock.h"
#include "deck/timecode_cadence.h"
#include "msg/clock_line.h"

namespace msg = nv::msg;

namespace {

msg::ClockLine playing_line(std::int64_t t0) {
    return msg::ClockLine{.anchor_ns = t0,
                          .anchor_position = 100.0,
                          .slew_rate = 1.02,
                          .slew_end_ns = t0 + 133'000'000,
                          .rate = 1.0,
                          .hold_ns = std::numeric_limits<std::int64_t>::max(),
                          .frame_rate = 29.97,
                          .epoch = 1,
                          .live_deck = 1,
                          .running = true,
                          .on_air = true};
}

void BM_ClockRead(benchmark::State& state) {
    nv::core::Seqlock<msg::ClockLine> cell(playing_line(1'000'000'000));
    std::int64_t now = 1'050'000'000;
    for (auto _ : state) {
        const auto line = cell.load();
        benchmark::DoNotOptimize(msg::position_at(line, now));
        now += 1'000;
    }
}
BENCHMARK(BM_ClockRead);

// The same read while another thread stores a new line every 10 µs (far above any update rate).
void BM_ClockReadWhileStoring(benchmark::State& state) {
    nv::core::Seqlock<msg::ClockLine> cell(playing_line(1'000'000'000));
    std::atomic<bool> done{false};
    std::jthread writer([&] {
        std::int64_t t = 1'000'000'000;
        while (!done.load(std::memory_order_relaxed)) {
            cell.store(playing_line(t += 10'000));
            std::this_thread::sleep_for(std::chrono::microseconds(10));
        }
    });
    std::int64_t now = 1'050'000'000;
    for (auto _ : state) {
        const auto line = cell.load();
        benchmark::DoNotOptimize(msg::frame_at(line, now));
        now += 1'000;
    }
    done = true;
}
BENCHMARK(BM_ClockReadWhileStoring);

// One processing step's share: a report into the clock and the store for the readers.
void BM_ClockUpdate(benchmark::State& state) {
    nv::deck::LiveClock clock;
    nv::core::Seqlock<msg::ClockLine> cell;
    std::int64_t now = 0;
    double position = 10.0;
    for (auto _ : state) {
        now += 10'000'000;
        position += 0.01;
        cell.store(clock.update({now, position, 1.0, 30.0, 1, true, true, 1}));
    }
}
BENCHMARK(BM_ClockUpdate);

// One call of the network thread's timecode timer that sends a frame.
void BM_CadenceTick(benchmark::State& state) {
    auto decks = std::make_shared<nv::deck::SharedDeckState>();
    decks->live_clock.store(playing_line(0));
    nv::deck::TimecodeCadence cadence(decks, std::make_shared<nv::deck::ProjectName>());
    std::vector<msg::NetworkCommand> out;
    std::int64_t now = 0;
    for (auto _ : state) {
        now += 33'366'700;  // one frame at 29.97
        out.clear();
        benchmark::DoNotOptimize(
            cadence.tick(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now)), out));
    }
}
BENCHMARK(BM_CadenceTick);

// 60 s of play at 30 fps with 100 Hz reports, each up to 3 ms early or late: how long after the
// true playhead entered a frame the clock shows it (negative: early).
void BM_CarriedFrameLag(benchmark::State& state) {
    constexpr double fps = 30.0;
    std::vector<double> lags_ms;
    for (auto _ : state) {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> jitter(-0.003, 0.003);
        nv::deck::LiveClock clock;
        msg::ClockLine line;
        lags_ms.clear();
        std::int64_t shown = -1;
        int k = 1;
        std::int64_t report_ns = 10'000'000;
        for (std::int64_t t = 0; t < 60'000'000'000; t += 100'000) {  // readings every 0.1 ms
            while (report_ns <= t) {
                line = clock.update({report_ns, 10.0 + k * 0.01, 1.0, fps, 1, true, true, 1});
                ++k;
                report_ns = std::llround((k * 0.01 + jitter(rng)) * 1e9);
            }
            const auto frame = msg::frame_at(line, t);
            if (frame != shown && shown >= 0 && t > 1'000'000'000) {
                const double entered = (static_cast<double>(frame) / fps - 10.0) * 1e3;  // ms
                lags_ms.push_back(t * 1e-6 - entered);
            }
            shown = frame;
        }
    }
    std::sort(lags_ms.begin(), lags_ms.end());
    auto at = [&](double q) {
        return lags_ms.empty() ? 0.0 : lags_ms[static_cast<std::size_t>(q * (lags_ms.size() - 1))];
    };
    state.counters["lag_p50_ms"] = at(0.5);
    state.counters["lag_p95_ms"] = at(0.95);
    state.counters["lag_p99_ms"] = at(0.99);
    state.counters["lag_max_ms"] = lags_ms.empty() ? 0.0 : std::max(std::abs(lags_ms.front()), lags_ms.back());
}
BENCHMARK(BM_CarriedFrameLag)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
