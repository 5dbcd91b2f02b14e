// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Relay paths against two test relay nodes on this host (inside private network and mount
// namespaces, so the real resolver and certificate check run): the handshake time, and 1,000
// datagrams a second on the room and the alternate path (loss, p99 send-to-arrival, the network
// thread's CPU share, memory per path). Runs as root (namespaces).
//   build/bench/relay_paths_bench                     60 s of traffic
//   NV_BENCH_SECONDS=10 build/bench/relay_paths_bench   shorter
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "relay/paths.h"
#include "relay_bench_main.h"

namespace {

namespace asio = boost::asio;
using namespace nv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> node_list() {
    // A "nodes" envelope naming the two nodes, in the array form.
    std::vector<std::uint8_t> inner{0x81, 0xa5, 'n', 'o', 'd', 'e', 's', 0x92};
    auto node = [&](const char* id, const char* ip, const char* az, bool self) {
        inner.push_back(0x94);
        for (const char* s : {id, ip, az}) {
            inner.push_back(static_cast<std::uint8_t>(0xa0 | std::strlen(s)));
            inner.insert(inner.end(), s, s + std::strlen(s));
        }
        inner.push_back(self ? 0xc3 : 0xc2);
    };
    node("a", "10.77.0.1", "z1", true);
    node("b", "10.77.0.2", "z2", false);
    std::vector<std::uint8_t> out{0x01, 0x92, 0xa5, 'n',  'o',
                                  'd',  'e',  's',  0xc4, static_cast<std::uint8_t>(inner.size())};
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

void BM_Handshake(benchmark::State& state) {
    test::TestRelay relay(bench::g_relay_env->node("10.77.0.1"));
    asio::io_context io;
    const asio::ip::udp::endpoint node(asio::ip::make_address("10.77.0.1"), 443);
    for (auto _ : state) {
        auto conn = test::run_until_done(io, relay::ambrel_connect(node, test::kRoomHost));
        if (!conn || !*conn) {
            state.SkipWithError("handshake failed");
            return;
        }
        state.PauseTiming();
        (**conn)->close(0, "bye");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Handshake)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

void BM_TwoPaths1000PerSecond(benchmark::State& state) {
    const char* env_seconds = std::getenv("NV_BENCH_SECONDS");
    const int seconds = env_seconds ? std::max(1, std::atoi(env_seconds)) : 60;
    auto ca = bench::g_relay_env->node("10.77.0.1");
    ca.greeting = {node_list()};
    test::TestRelay a(ca), b(bench::g_relay_env->node("10.77.0.2"));

    for (auto _ : state) {
        const long rss_before = bench::status_kib("VmRSS:");
        asio::io_context io;
        std::stop_source stop;
        relay::RelayPaths paths;
        paths.relay_domain = test::kRelayDomain;
        paths.room_host = test::kRoomHost;
        asio::co_spawn(io, relay::ambrel_room_path(paths, stop.get_token(), relay::real_path_deps()), asio::detached);
        asio::co_spawn(io, relay::ambrel_alternate_paths(paths, stop.get_token(), relay::real_path_deps()),
                       asio::detached);
        std::vector<Clock::time_point> sent_at;
        sent_at.reserve(static_cast<std::size_t>(seconds) * 1000 + 16);
        double thread_cpu_s = 0;
        long rss_paths = 0;
        std::thread network([&] {
            const auto ready_by = Clock::now() + 10s;
            while (paths.table->size() < 2 && Clock::now() < ready_by) io.run_one_for(10ms);
            rss_paths = bench::status_kib("VmRSS:");
            asio::co_spawn(
                io,
                [&]() -> asio::awaitable<void> {
                    asio::steady_timer timer(io);
                    auto next = Clock::now();
                    for (std::uint32_t seq = 0; seq < static_cast<std::uint32_t>(seconds) * 1000; ++seq) {
                        next += 1ms;
                        timer.expires_at(next);
                        co_await timer.async_wait(asio::use_awaitable);
                        // A timecode-sized state datagram carrying its sequence number.
                        std::vector<std::uint8_t> payload(96, 0);
                        payload[0] = 0x01;
                        payload[1] = 0xEE;
                        std::memcpy(payload.data() + 2, &seq, sizeof seq);
                        sent_at.push_back(Clock::now());
                        relay::ambrel_send_datagram(*paths.table, std::move(payload));
                    }
                    co_await asio::steady_timer(io, 300ms).async_wait(asio::use_awaitable);
                    stop.request_stop();
                },
                asio::detached);
            timespec start{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            io.run_for(std::chrono::seconds(seconds) + 5s);
            timespec end{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            thread_cpu_s = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
        });
        network.join();

        std::vector<double> latency_ms;
        std::size_t received[2] = {0, 0};
        int which = 0;
        for (auto* relay_node : {&a, &b}) {
            for (const auto& d : relay_node->datagrams()) {
                if (d.bytes.size() != 96 || d.bytes[1] != 0xEE) continue;
                std::uint32_t seq;
                std::memcpy(&seq, d.bytes.data() + 2, sizeof seq);
                if (seq >= sent_at.size()) continue;
                ++received[which];
                latency_ms.push_back(std::chrono::duration<double, std::milli>(d.at - sent_at[seq]).count());
            }
            ++which;
        }
        std::sort(latency_ms.begin(), latency_ms.end());
        const double p99 = latency_ms.empty() ? 0 : latency_ms[latency_ms.size() * 99 / 100];
        state.counters["sent_per_path"] = static_cast<double>(sent_at.size());
        state.counters["lost_room"] = static_cast<double>(sent_at.size() - received[0]);
        state.counters["lost_alternate"] = static_cast<double>(sent_at.size() - received[1]);
        state.counters["p99_ms"] = p99;
        state.counters["net_thread_cpu_pct"] = 100.0 * thread_cpu_s / (seconds + 0.3);
        // Both ends live in this process: the figure is an upper bound for the client's share.
        state.counters["rss_kib_per_path"] = static_cast<double>(rss_paths - rss_before) / 2.0;
    }
}
BENCHMARK(BM_TwoPaths1000PerSecond)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return nv::bench::relay_bench_main(argc, argv, {"10.77.0.1", "10.77.0.2"}); }
