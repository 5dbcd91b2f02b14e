// The YRP listener under load. Targets: 20,000 time datagrams a second on loopback arrive as
// events without loss (taken as the deck-events consumer takes them, from the listener's ring beside
// the channel); 100,000 a second are measured beside it; a title flood of 100,000 a second (five
// players, each loading another track every millisecond) from another host, in Broadcast mode,
// costs the listener's thread and its forwarding thread together well under 0.3 of a core, and
// reaches processing a few times a second a player; reassembling and storing a 5 MB waveform needs
// less than three times the payload in extra memory at its peak. Runs in a private network
// namespace when it may make one (another host's address is one more address on lo there).
// Measured on the shared 15-core machine: the title flood costs the listener 0.19-0.22 of a core
// with about 1,700 wakes a second (0.50 and 27,000-31,000 wakes while the socket sat in the
// io_context's own epoll set, waking it on every arrival), the forwarding thread 0.00 (about 0.3
// while every datagram was re-sent), and 50 titles a second reach processing, in either mode.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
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
#include "thread_stats.h"
#include "yrp/cache_files.h"
#include "yrp/listener.h"
#include "yrp/listener_core.h"
#include "yrp_wire/records_payloads.h"

namespace {

using namespace std::chrono_literals;
using namespace nv;
using yrp::test::Bytes;

constexpr std::uint16_t kPort = 37660;

// A listener on kPort in `io`, its events taken from its ring as the deck-events consumer takes
// them; the caller runs `io` and stops it with `stop`.
struct RunningListener {
    boost::asio::io_context io;
    std::stop_source stop;
    async::RingAndChannel<msg::YrpEvent> events;

    RunningListener(const std::string& listen_ip, std::uint8_t mode) : events(start(listen_ip, mode)) {}

private:
    async::RingAndChannel<msg::YrpEvent> start(const std::string& listen_ip, std::uint8_t mode) {
        auto [tx, rx] = core::make_channel<msg::YrpEvent>();
        yrp::YrpListenerContext context;
        context.events = std::move(tx);
        context.ring = std::make_shared<yrp::YrpEventRing>(yrp::kYrpEventRingCapacity);
        async::RingAndChannel<msg::YrpEvent> out(context.ring, std::move(rx));
        boost::asio::co_spawn(io, yrp::yrp_listener({listen_ip, kPort, false, mode}, stop.get_token(), std::move(context)),
                              boost::asio::detached);
        return out;
    }
};

void BM_TimeDatagramsOnLoopback(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    int lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RunningListener running("127.0.0.1", 0);
        auto& [io, stop, events] = running;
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

// Arg: the YRP receive mode (2 Broadcast, 0 Off). Three seconds of 100,000 title datagrams a
// second from 10.79.0.2, in bursts of 100 a millisecond; the threads' shares of a core over them.
void BM_TitleFloodFromAnotherHost(benchmark::State& state) {
    constexpr int kRate = 100000;
    constexpr int kSeconds = 3;
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    double listener_share = 0, forward_share = 0, metadata_per_s = 0, wakes_per_s = 0;
    for (auto _ : state) {
        RunningListener running("", mode);
        auto& [io, stop, events] = running;
        std::thread runtime([&] {
            ::pthread_setname_np(::pthread_self(), "bench-listener");
            io.run();
        });
        std::atomic<bool> done{false};
        std::atomic<int> titles{0};
        std::thread consumer([&] {
            while (!done.load())
                (void)events.receive(
                    [&](msg::YrpEvent e) {
                        if (std::holds_alternative<msg::yrp_event::Metadata>(e.kind)) titles.fetch_add(1);
                    },
                    {}, 100ms);
        });
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x0A4F0002);  // 10.79.0.2
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            state.SkipWithError("cannot send from 10.79.0.2: no private network namespace");
            break;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::this_thread::sleep_for(100ms);
        const double listener0 = bench::thread_cpu_seconds("bench-listener"), forward0 = bench::thread_cpu_seconds("yrp-forward");
        const double sleeps0 = bench::thread_sleeps("bench-listener");
        const auto start = std::chrono::steady_clock::now();
        for (int ms = 0; ms < kSeconds * 1000; ++ms) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
            std::vector<Bytes> burst;
            for (int p = 1; p <= 5; ++p)
                burst.push_back(yrp::test::metadata_datagram(static_cast<std::uint8_t>(p), "Flood " + std::to_string(p) + " track " +
                                                                                 std::to_string(ms) + " of the night",
                                                                "Some Artist", "Some Album",
                                                                "/music/some/folder/track.mp3"));
            for (int i = 0; i < kRate / 1000; ++i) {
                const auto& d = burst[static_cast<std::size_t>(i) % burst.size()];
                ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            }
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        listener_share = (bench::thread_cpu_seconds("bench-listener") - listener0) / elapsed;
        forward_share = (bench::thread_cpu_seconds("yrp-forward") - forward0) / elapsed;
        metadata_per_s = titles.load() / elapsed;
        wakes_per_s = (bench::thread_sleeps("bench-listener") - sleeps0) / elapsed;
        done = true;
        consumer.join();
        stop.request_stop();
        io.stop();
        runtime.join();
        ::close(fd);
    }
    state.counters["listener_core_share"] = listener_share;
    state.counters["forward_core_share"] = forward_share;
    state.counters["titles_to_processing_per_s"] = metadata_per_s;
    state.counters["listener_wakes_per_s"] = wakes_per_s;
}
BENCHMARK(BM_TitleFloodFromAnotherHost)->Arg(2)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    // Another host's address is one more on lo there; the group's route is lo.
    if (::unshare(CLONE_NEWNET) == 0)
        (void)std::system(
            "ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo && "
            "ip addr add 10.79.0.2/24 dev lo");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
