// 100,000 SendUdp commands from four sender threads through the network thread to a sink on
// 127.0.0.1: checks that each sender's datagrams arrive in order, and reports the 99th
// percentile of send-to-receive latency, lost datagrams and the growth of resident memory.
// The argument is the offered rate in commands per second over all senders (0 = as fast as
// they can, which measures the backlog rather than the handling).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/network_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSenders = 4;
constexpr int kCommands = 100000;

long resident_kib() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Payload {
    std::uint32_t sender;
    std::uint32_t seq;
    std::int64_t sent_ns;
};

void BM_SendUdpThroughTheNetworkThread(benchmark::State& state) {
    for (auto _ : state) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int rcvbuf = 64 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        const std::uint16_t port = ntohs(a.sin_port);

        nv::net::NetworkOptions options;
        options.send_bind_address = "127.0.0.1";
        auto handle = nv::net::start_network_thread({}, options);
        const long rss_before = resident_kib();

        std::vector<double> latencies_us;
        latencies_us.reserve(kCommands);
        std::vector<std::uint32_t> next(kSenders, 0);
        std::size_t out_of_order = 0;
        std::atomic<bool> senders_done{false};
        std::thread receiver([&] {
            Payload p{};
            for (;;) {
                pollfd pf{fd, POLLIN, 0};
                if (::poll(&pf, 1, senders_done ? 500 : 5000) <= 0) break;
                if (::recv(fd, &p, sizeof p, 0) != static_cast<ssize_t>(sizeof p)) continue;
                const auto now = Clock::now().time_since_epoch().count();
                latencies_us.push_back(static_cast<double>(now - p.sent_ns) / 1000.0);
                if (p.seq < next[p.sender]) ++out_of_order;
                next[p.sender] = p.seq + 1;
                if (latencies_us.size() == static_cast<std::size_t>(kCommands)) break;
            }
        });

        const auto start = Clock::now();
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s)
            senders.emplace_back([&, s] {
                auto tx = handle.commands;
                const auto per_sender = state.range(0) / kSenders;
                const auto t0 = Clock::now();
                for (int i = 0; i < kCommands / kSenders; ++i) {
                    if (per_sender > 0)
                        std::this_thread::sleep_until(t0 + std::chrono::nanoseconds(1'000'000'000LL * i / per_sender));
                    Payload p{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(i),
                              Clock::now().time_since_epoch().count()};
                    std::vector<std::uint8_t> bytes(sizeof p);
                    std::memcpy(bytes.data(), &p, sizeof p);
                    (void)tx.send(nv::msg::cmd::SendUdp{"127.0.0.1", port, std::nullopt, std::move(bytes)});
                }
            });
        for (auto& t : senders) t.join();
        senders_done = true;
        receiver.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const long rss_after = resident_kib();

        handle.commands = {};
        handle.thread->join();
        ::close(fd);

        std::sort(latencies_us.begin(), latencies_us.end());
        const auto at = [&](double q) {
            return latencies_us.empty() ? 0.0 : latencies_us[static_cast<std::size_t>(q * (latencies_us.size() - 1))];
        };
        state.counters["received"] = static_cast<double>(latencies_us.size());
        state.counters["lost"] = static_cast<double>(kCommands) - static_cast<double>(latencies_us.size());
        state.counters["out_of_order"] = static_cast<double>(out_of_order);
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["commands_per_s"] = kCommands / seconds;
        state.counters["rss_growth_kib"] = static_cast<double>(rss_after - rss_before);
    }
}

BENCHMARK(BM_SendUdpThroughTheNetworkThread)
    ->Arg(20000)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
