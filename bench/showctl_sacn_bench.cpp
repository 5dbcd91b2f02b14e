// sACN output under a 1 kHz flood of DMX changes from scripts, through the real network thread:
// the packets a receiver on 127.0.0.1 sees (rate and the shortest gap, which pacing keeps at
// 22 ms or more) and the 99th percentile latency of SendUdp probes handled by the same thread
// meanwhile. Every command changes a slot (channel and value both move). Everything goes to 127.0.0.1 (a unicast sACN
// destination): nothing leaves the host.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bus/mediator.h"
#include "net/network_thread.h"
#include "showctl/show_control.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint16_t kSacnPort = 5568;
constexpr std::uint16_t kProbePort = 47811;
constexpr std::uint16_t kUniverse = 9;

int bound_socket(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    timeval tv{0, 50000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void BM_SacnFlood(benchmark::State& state) {
    const auto flood = std::chrono::milliseconds(state.range(0));
    const int sacn_fd = bound_socket(kSacnPort);
    const int probe_fd = bound_socket(kProbePort);
    if (sacn_fd < 0 || probe_fd < 0) {
        state.SkipWithError("cannot bind the local receivers");
        return;
    }
    auto bus_runtime = nv::bus::BusRuntime::start();
    if (!bus_runtime) {
        state.SkipWithError("cannot start the event bus");
        return;
    }
    auto bus = bus_runtime->mediator();
    nv::net::Services services;
    auto show = nv::showctl::make_show_control_services(bus);
    services.osc_listener = std::move(show.osc_listener);
    services.artnet_listener = std::move(show.artnet_listener);
    services.sacn_listener = std::move(show.sacn_listener);
    services.sacn_sender = std::move(show.sacn_sender);
    services.artnet_output = std::move(show.artnet_output);
    auto handle = nv::net::start_network_thread(std::move(services));
    (void)handle.commands.send(nv::msg::cmd::SendSacn{nv::msg::sacn::SetDestination{kUniverse, INADDR_LOOPBACK}});

    std::vector<double> probe_ms;
    std::vector<Clock::time_point> arrivals;
    double min_gap_ms = 1e9;
    std::size_t packets = 0;
    for (auto _ : state) {
        arrivals.clear();
        std::atomic<bool> done{false};
        std::thread sacn_reader([&] {
            std::uint8_t buf[1024];
            while (!done.load())
                if (::recv(sacn_fd, buf, sizeof buf, 0) > 0) arrivals.push_back(Clock::now());
        });
        std::thread probe_reader([&] {
            std::uint8_t buf[64];
            while (!done.load()) {
                const ssize_t n = ::recv(probe_fd, buf, sizeof buf, 0);
                if (n != sizeof(std::int64_t)) continue;
                std::int64_t sent = 0;
                std::memcpy(&sent, buf, sizeof sent);
                const auto now = Clock::now().time_since_epoch().count();
                probe_ms.push_back(static_cast<double>(now - sent) / 1e6);
            }
        });
        const auto start = Clock::now();
        for (int i = 0; Clock::now() - start < flood; ++i) {
            (void)handle.commands.send(nv::msg::cmd::SendSacn{nv::msg::sacn::SetChannels{
                {static_cast<std::uint8_t>(i)}, kUniverse, static_cast<std::uint16_t>(1 + i % 500)}});
            if (i % 10 == 0) {
                const std::int64_t now = Clock::now().time_since_epoch().count();
                std::vector<std::uint8_t> payload(sizeof now);
                std::memcpy(payload.data(), &now, sizeof now);
                (void)handle.commands.send(nv::msg::cmd::SendUdp{"127.0.0.1", kProbePort, std::nullopt, payload});
            }
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * (i + 1)));
        }
        std::this_thread::sleep_for(100ms);
        done.store(true);
        sacn_reader.join();
        probe_reader.join();
        packets += arrivals.size();
        for (std::size_t i = 1; i < arrivals.size(); ++i)
            min_gap_ms =
                std::min(min_gap_ms, std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    (void)handle.commands.send(nv::msg::cmd::SendSacn{nv::msg::sacn::StopUniverse{kUniverse}});
    std::this_thread::sleep_for(50ms);
    handle.commands = {};
    handle.thread.reset();
    bus->shutdown();
    ::close(sacn_fd);
    ::close(probe_fd);

    std::sort(probe_ms.begin(), probe_ms.end());
    const auto pct = [&](double p) {
        return probe_ms.empty()
                   ? 0.0
                   : probe_ms[std::min(probe_ms.size() - 1, static_cast<std::size_t>(p * probe_ms.size()))];
    };
    const double seconds = static_cast<double>(state.iterations()) * std::chrono::duration<double>(flood).count();
    state.counters["sacn_packets_per_s"] = static_cast<double>(packets) / seconds;
    state.counters["sacn_min_gap_ms"] = min_gap_ms;
    state.counters["probe_p50_ms"] = pct(0.50);
    state.counters["probe_p99_ms"] = pct(0.99);
    state.counters["probes"] = static_cast<double>(probe_ms.size());
}

BENCHMARK(BM_SacnFlood)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
