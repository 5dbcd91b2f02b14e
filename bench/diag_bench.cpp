// Diagnostics: the crash-report record hook with a site and a position stored (alone, and with
// eight threads logging while the lookup keeps writing), and parsing a 4 KiB trace page.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/crash_scope.h"
#include "diag/geo.h"
#include "diag/site_info.h"

namespace {

using namespace nv::diag;

struct FixedProvider final : LocationProvider {
    std::expected<LocationAccess, std::string> request_access() override { return LocationAccess::Allowed; }
    std::expected<LocationReading, std::string> position() override { return LocationReading{48.857, 2.2951}; }
};

void store_both() {
    take_site_result({"192.0.2.7", "DE", "FRA"});
    FixedProvider provider;
    geolocation_cycle(provider);
}

void BM_ApplySiteTags(benchmark::State& state) {
    store_both();
    for (auto _ : state) {
        LogRecord record{"output device lost", {}};
        benchmark::DoNotOptimize(apply_site_tags(std::move(record)));
    }
}
BENCHMARK(BM_ApplySiteTags);

// Eight threads run the hook (the measured loop is one of them) while the lookup writes new sites.
void BM_ApplySiteTagsContended(benchmark::State& state) {
    static std::atomic<bool> stop{false};
    static std::thread writer;
    if (state.thread_index() == 0) {
        store_both();
        stop = false;
        writer = std::thread([] {
            unsigned n = 0;
            while (!stop.load()) {
                take_site_result({"192.0.2." + std::to_string(n++ % 250), "DE", "FRA"});
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    for (auto _ : state) {
        LogRecord record{"output device lost", {}};
        benchmark::DoNotOptimize(apply_site_tags(std::move(record)));
    }
    if (state.thread_index() == 0) {
        stop = true;
        writer.join();
    }
}
BENCHMARK(BM_ApplySiteTagsContended)->Threads(8)->UseRealTime();

void BM_ParseTracePage(benchmark::State& state) {
    std::string page =
        "fl=29f1\nh=example.net\nip=192.0.2.7\nts=1700000000.123\nvisit_scheme=https\n"
        "uag=Mozilla/5.0\ncolo=FRA\nsliver=none\nhttp=http/2\nloc=DE\ntls=TLSv1.3\n";
    while (page.size() < 4096) page += "pad=" + std::string(60, 'x') + "\r\n";
    page.resize(4096);
    for (auto _ : state) benchmark::DoNotOptimize(parse_trace_page(decode_body(page, "text/plain")));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_ParseTracePage);

}  // namespace

BENCHMARK_MAIN();
