// Time packet cadence of the TCNet master over a real run in loopback mode (127.0.0.1 only):
// mean and 99th percentile of the gaps between received Time packets, idle and with other
// work sharing the network thread. NV_TCNET_BENCH_SECONDS sets the run length (default 60).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "showctl/tcnet/master.h"

namespace {

using namespace nv::showctl::tcnet;
using Clock = std::chrono::steady_clock;

double run_seconds() {
    const char* v = std::getenv("NV_TCNET_BENCH_SECONDS");
    const double s = v ? std::atof(v) : 60.0;
    return s > 0 ? s : 60.0;
}

// Busy work on the master's own thread: 2 ms of spinning every 5 ms.
void load(boost::asio::steady_timer& timer) {
    timer.expires_after(std::chrono::milliseconds(5));
    timer.async_wait([&timer](boost::system::error_code ec) {
        if (ec) return;
        for (auto end = Clock::now() + std::chrono::milliseconds(2); Clock::now() < end;) {
        }
        load(timer);
    });
}

void BM_TcnetTimeCadence(benchmark::State& state) {
    const bool loaded = state.range(0) != 0;
    std::vector<double> gaps_ms;
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kTimePort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            state.SkipWithError("127.0.0.1:60001 is taken");
            ::close(fd);
            return;
        }
        boost::asio::io_context io;
        std::stop_source stop;
        auto updates = std::make_shared<nv::showctl::tcnet::TcnetFeed>(1024);
        spawn_tcnet_master(io.get_executor(), TcnetMasterConfig{"127.0.0.1", updates, stop.get_token(), {}});
        boost::asio::steady_timer load_timer(io);
        if (loaded) load(load_timer);
        std::thread thread([&io] { io.run(); });

        std::vector<Clock::time_point> arrivals;
        const auto end = Clock::now() + std::chrono::duration<double>(run_seconds());
        char buf[512];
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0) arrivals.push_back(Clock::now());
        }
        stop.request_stop();
        boost::asio::post(io, [&load_timer] { load_timer.cancel(); });
        thread.join();
        ::close(fd);
        for (std::size_t i = 1; i < arrivals.size(); ++i)
            gaps_ms.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    if (gaps_ms.empty()) return;
    double sum = 0;
    for (double g : gaps_ms) sum += g;
    std::sort(gaps_ms.begin(), gaps_ms.end());
    state.counters["packets"] = static_cast<double>(gaps_ms.size() + 1);
    state.counters["mean_ms"] = sum / static_cast<double>(gaps_ms.size());
    state.counters["p99_ms"] = gaps_ms[gaps_ms.size() * 99 / 100];
    state.counters["max_ms"] = gaps_ms.back();
}

BENCHMARK(BM_TcnetTimeCadence)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"loaded"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
