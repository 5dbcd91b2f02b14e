// The listener's re-send to the group, as the real-time thread sees it: what one offer costs that
// thread (p99 and the longest of all), and what the sending thread keeps up with, at 100,000
// datagrams a second and flat out. The group is a loopback socket another thread drains.
// Target: an offer stays well under a microsecond at p99 and never waits on the sending thread.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <thread>
#include <vector>

#include "yrp/listener_forward.h"

namespace {

using boost::asio::ip::udp;
using Clock = std::chrono::steady_clock;

// rate 0: flat out.
void BM_ForwardOffer(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    boost::asio::io_context io;
    udp::socket listener(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    udp::socket group(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    group.set_option(udp::socket::receive_buffer_size(8 << 20));
    timeval tv{0, 100000};
    ::setsockopt(group.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> arrived{0};
    std::thread drain([&] {
        std::vector<std::uint8_t> buf(4096);
        while (!done.load())
            if (::recv(group.native_handle(), buf.data(), buf.size(), 0) > 0) arrived.fetch_add(1);
    });
    std::vector<std::uint8_t> datagram(120, 0x01);
    constexpr std::size_t kOffers = 200000;
    std::vector<std::int64_t> costs(kOffers);
    nv::yrp::GroupForwarder::Counts counts;
    for (auto _ : state) {
        nv::yrp::GroupForwarder f(nv::platform::DatagramSender(listener, group.local_endpoint(),
                                                               nv::yrp::GroupForwarder::kBatch));
        f.start();
        const auto start = Clock::now();
        for (std::size_t i = 0; i < kOffers; ++i) {
            if (rate > 0) {
                const auto due = start + std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * i / rate));
                while (Clock::now() < due) {
                }
            }
            const auto a = Clock::now();
            // A read that brought one datagram: the offer and the wake after it.
            f.offer(datagram);
            f.wake();
            costs[i] = (Clock::now() - a).count();
        }
        counts = f.counts();
    }
    done = true;
    drain.join();
    std::sort(costs.begin(), costs.end());
    state.counters["offer_p50_ns"] = static_cast<double>(costs[kOffers / 2]);
    state.counters["offer_p99_ns"] = static_cast<double>(costs[kOffers * 99 / 100]);
    state.counters["offer_max_ns"] = static_cast<double>(costs.back());
    state.counters["dropped"] = static_cast<double>(counts.dropped);
    state.counters["forwarded_while_offering"] = static_cast<double>(counts.forwarded);
    state.counters["offers"] = static_cast<double>(kOffers);
}
BENCHMARK(BM_ForwardOffer)->Arg(100000)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
