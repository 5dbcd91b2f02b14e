// The local YRP road under a busy sender and at rest. Targets: a sender publishing six decks at
// 1 kHz is read without a single torn delivery within 7 % of a core (sender, reader and consumer
// together; the reader's own share is shown beside it); an idle attached reader uses under 1 %.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "../tests/tools/yrp_shm_sender/yrp_shm_sender.h"
#include "core/msgpack_writer.h"
#include "core/worker.h"
#include "local_yrp/reader_loop.h"

namespace {

using namespace std::chrono_literals;
using namespace nv;
using nv::testtools::YrpShmSender;

std::string region_name(const char* what) { return std::string(what) + std::to_string(::getpid()); }

// Every field follows k, so any mix of two writes shows up as a mismatch.
std::vector<std::uint8_t> time_record(std::uint64_t k, std::uint8_t deck) {
    core::msgpack::Writer w;
    w.array_header(11);
    const double x = static_cast<double>(k);
    w.f64(x);
    w.f64(x * 2);
    w.f64(1.0);
    w.f64(x * 3);
    w.f64(x + 120);
    w.f64(x * 5);
    w.f32(0.0f);
    w.f32(0.0f);
    w.f32(0.0f);
    w.uint(deck);
    w.uint(static_cast<std::uint8_t>(k % 4));
    return w.take();
}

double cpu_seconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
double process_cpu_seconds() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }

struct RunningReader {
    RunningReader(const std::string& name, core::Sender<msg::YrpEvent> tx) {
        auto opened = local_yrp::open_yrp_region(name);
        if (!opened) throw std::runtime_error(opened.error().text);
        region = std::move(*opened);
        slots.resize(region.deck_slots());
        options.cache.config_dir = "/nonexistent-nv-bench";  // no file records are published
        // The reader thread's own share, apart from the sender and the consumer.
        options.after_wait = [this] {
            reader_cpu.store(cpu_seconds(CLOCK_THREAD_CPUTIME_ID), std::memory_order_relaxed);
            passes.fetch_add(1, std::memory_order_relaxed);
        };
        worker = core::Worker("yrp-local", [this, tx = std::move(tx)](std::stop_token stop) mutable {
            options.stop = std::move(stop);
            local_yrp::sdk_reader_loop(region, slots, tx, options);
        });
    }
    local_yrp::YrpRegion region;
    std::vector<local_yrp::DeckSlotState> slots;
    local_yrp::ReaderOptions options;
    std::atomic<double> reader_cpu{0.0};
    std::atomic<std::uint64_t> passes{0};
    core::Worker worker;  // last: stopped and joined before the rest goes
};

void BM_SixDecksAt1kHz(benchmark::State& state) {
    const auto name = region_name("bench6d");
    YrpShmSender sender(name, {.layout = 3, .deck_slots = 6});
    std::uint64_t published = 0, delivered = 0, torn = 0, passes = 0;
    double cpu_share = 0, reader_share = 0;
    for (auto _ : state) {
        auto channel = core::make_channel<msg::YrpEvent>();
        std::optional<RunningReader> reader;
        reader.emplace(name, channel.sender);
        channel.sender = {};
        std::atomic<bool> done{false};
        std::thread consumer([&] {
            while (true) {
                auto e = channel.receiver.recv_timeout(50ms);
                if (!e) {
                    if (done) break;
                    continue;
                }
                auto* t = std::get_if<msg::yrp_event::Time>(&e->kind);
                if (!t) continue;
                ++delivered;
                const double x = t->position;
                if (t->position2 != x * 2 || t->normalized_position != x * 3 || t->bpm != x + 120 ||
                    t->length != x * 5 || t->beat != static_cast<std::uint8_t>(static_cast<std::uint64_t>(x) % 4))
                    ++torn;
            }
        });
        const double cpu0 = process_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        const double reader0 = reader->reader_cpu.load();
        const std::uint64_t passes0 = reader->passes.load();
        auto next = t0;
        for (int tick = 0; tick < 2000; ++tick) {  // two seconds at 1 kHz
            next += 1ms;
            std::this_thread::sleep_until(next);
            for (std::uint8_t d = 0; d < 6; ++d) sender.write(sender.deck(d), time_record(++published, d));
        }
        std::this_thread::sleep_for(20ms);
        const double reader_cpu = reader->reader_cpu.load() - reader0;
        passes = reader->passes.load() - passes0;
        reader.reset();
        done = true;
        consumer.join();
        // Sender, reader and consumer together.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu_share = (process_cpu_seconds() - cpu0) / wall;
        reader_share = reader_cpu / wall;
    }
    state.counters["published"] = static_cast<double>(published);
    state.counters["delivered"] = static_cast<double>(delivered);
    state.counters["torn"] = static_cast<double>(torn);
    state.counters["cpu_percent_of_a_core"] = cpu_share * 100.0;
    state.counters["reader_cpu_percent"] = reader_share * 100.0;
    state.counters["passes"] = static_cast<double>(passes);
    if (torn != 0) state.SkipWithError("torn delivery");
}
BENCHMARK(BM_SixDecksAt1kHz)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleAttachedReader(benchmark::State& state) {
    const auto name = region_name("benchidle");
    YrpShmSender sender(name, {.layout = 3, .deck_slots = 6});
    for (int d = 0; d < 6; ++d) sender.write(sender.deck(d), time_record(1, static_cast<std::uint8_t>(d)));
    double cpu_share = 0;
    for (auto _ : state) {
        auto channel = core::make_channel<msg::YrpEvent>();
        RunningReader reader(name, channel.sender);
        std::this_thread::sleep_for(200ms);  // the first pass reads everything once
        const double cpu0 = process_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(3s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu_share = (process_cpu_seconds() - cpu0) / wall;
    }
    state.counters["cpu_percent_of_a_core"] = cpu_share * 100.0;
    if (cpu_share >= 0.01) state.SkipWithError("idle reader above 1% of a core");
}
BENCHMARK(BM_IdleAttachedReader)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
