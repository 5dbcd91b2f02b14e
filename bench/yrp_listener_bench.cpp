// The YRP listener under load. Targets: 20,000 time datagrams a second on loopback arrive as
// events without loss (taken as the deck-events consumer takes them, from the listener's ring beside
// the channel); 100,000 a second are measured beside it; reassembling and storing a 5 MB waveform needs less than three
// times the payload in extra memory at its peak. Runs in a private network namespace when it may make one.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

#include "../tests/yrp/packets.h"
#include "async/ring_and_channel.h"
#include "heap_accounting.h"
#include "yrp/cache_files.h"
#include "yrp/listener.h"
#include "yrp/listener_core.h"
#include "yrp_wire/records_payloads.h"

namespace {

using namespace std::chrono_literals;
using namespace nv;
using yrp::test::Bytes;

constexpr std::uint16_t kPort = 37660;

void BM_TimeDatagramsOnLoopback(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    int lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        boost::asio::io_context io;
        auto [tx, rx] = core::make_channel<msg::YrpEvent>();
        std::stop_source stop;
        yrp::YrpListenerContext context;
        context.events = std::move(tx);
        context.ring = std::make_shared<yrp::YrpEventRing>(yrp::kYrpEventRingCapacity);
        async::RingAndChannel<msg::YrpEvent> events(context.ring, std::move(rx));
        boost::asio::co_spawn(io,
                              yrp::yrp_listener({"127.0.0.1", kPort, false, 0}, stop.get_token(), std::move(context)),
                              boost::asio::detached);
        std::thread runtime([&] { io.run(); });
        std::this_thread::sleep_for(100ms);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<Bytes> datagrams;
        for (int i = 0; i < rate; ++i)
            datagrams.push_back(yrp::test::with_kind(
                1, yrp::test::time_record(static_cast<std::uint8_t>(i % 6 + 1), static_cast<std::uint8_t>(i / 6))));
        // The consumer takes the events while they come, as the processing thread does.
        std::atomic<int> received{0};
        std::thread consumer([&] {
            while (received.load() < rate + 1)  // the events plus the SourceSeen
                if (!events.receive([&](msg::YrpEvent) { received.fetch_add(1); }, {}, 500ms)) break;
        });
        state.ResumeTiming();

        // One second of traffic, paced evenly.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rate; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / rate));
            ::sendto(fd, datagrams[i].data(), datagrams[i].size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        consumer.join();
        state.PauseTiming();
        lost += rate + 1 - received.load();
        stop.request_stop();
        io.stop();
        runtime.join();
        ::close(fd);
        state.ResumeTiming();
    }
    state.counters["lost"] = lost;
    state.counters["datagrams_per_s"] = static_cast<double>(rate);
}
BENCHMARK(BM_TimeDatagramsOnLoopback)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReassembleFiveMegabyteWaveform(benchmark::State& state) {
    const std::string key = "00112233445566778899aabbccddeeff";
    const auto config = std::filesystem::temp_directory_path() / ("nv-yrp-bench-" + std::to_string(::getpid()));
    Bytes wave(5u << 20);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::uint8_t>(i * 31);
    const Bytes payload =
        *yrp_wire::WaveformData::serialize(yrp_wire::WaveformData{yrp::test::hash_of(key), wave, true});
    const auto chunks = yrp::test::chunk_datagrams("waveform", yrp::test::hash_of(key), payload, 1200);
    double worst = 0;
    for (auto _ : state) {
        yrp::ListenerCore core(yrp::MulticastMode::Off, yrp::ListenFilter{});
        const auto base = g_live.load();
        g_peak.store(base);
        std::optional<yrp::CompletedTransfer> done;
        for (const auto& c : chunks) {
            auto o = core.handle(c, yrp::SenderAddress{0x7F000001, 1}, std::chrono::steady_clock::time_point{});
            if (o.transfer) done = std::move(o.transfer);
        }
        auto ready = yrp::store_transfer(*done, 0x7F000001, config);
        benchmark::DoNotOptimize(ready);
        done.reset();
        worst = std::max(worst, static_cast<double>(g_peak.load() - base) / static_cast<double>(payload.size()));
    }
    std::filesystem::remove_all(config);
    state.counters["peak_extra_x_payload"] = worst;
}
BENCHMARK(BM_ReassembleFiveMegabyteWaveform)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Keep the listener's all-interfaces socket off every real network when we may.
    if (::unshare(CLONE_NEWNET) == 0) (void)std::system("ip link set lo up");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
