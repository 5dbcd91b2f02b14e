// Record decoding speed, and the memory a hostile element count can make the reader take.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/msgpack_writer.h"
#include "yrp_wire/records_deck_event.h"
#include "yrp_wire/records_state.h"

namespace {
std::atomic<std::size_t> g_allocated{0};
}  // namespace

// Counts every heap byte requested by this program. GCC takes the replaced operators for the
// built-in ones when it inlines them and warns about malloc/free; they do match here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocated.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::vector<std::uint8_t> time_packet_bytes() {
    nv::core::msgpack::Writer w;
    w.map_header(12);
    const char* doubles[] = {"Position", "Position2", "Pitch", "NormalizedPosition", "BPM", "Length"};
    double v = 1.25;
    for (const char* k : doubles) {
        w.str(k);
        w.f64(v *= 3.1);
    }
    for (const char* k : {"EQLow", "EQMid", "EQHigh"}) {
        w.str(k);
        w.f32(0.5f);
    }
    w.str("Deck");
    w.uint(2);
    w.str("Beat");
    w.uint(3);
    w.str("Ord");
    w.uint(200);
    return w.take();
}

void BM_DecodeTimePacket(benchmark::State& state) {
    const auto bytes = time_packet_bytes();
    for (auto _ : state) {
        auto p = nv::yrp_wire::YrpTimePacket::deserialize(bytes);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeTimePacket);

// A 10-byte deck event whose Values header claims 2^32-1 elements: the reader must refuse it
// without reserving memory for the claim.
void BM_HostileElementCount(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes{0x93, 0xa1, 'B', 0x02, 0xdd, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::size_t worst = 0;
    for (auto _ : state) {
        const std::size_t before = g_allocated.load(std::memory_order_relaxed);
        auto p = nv::yrp_wire::YrpDeckEventPacket::deserialize(bytes);
        benchmark::DoNotOptimize(p);
        worst = std::max(worst, g_allocated.load(std::memory_order_relaxed) - before);
        if (p) state.SkipWithError("hostile input was accepted");
    }
    state.counters["bytes_allocated_per_decode"] = static_cast<double>(worst);
    if (worst >= (std::size_t{1} << 20)) state.SkipWithError("allocated 1 MiB or more");
}
BENCHMARK(BM_HostileElementCount);

}  // namespace

BENCHMARK_MAIN();
