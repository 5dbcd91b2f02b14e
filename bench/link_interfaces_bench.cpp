// Link discovery interface handling, in a private network namespace of its own:
//   BM_AddressToMembership: `ip addr add` until the registration holds the group on that
//   device (target p99 < 50 ms; the time includes running `ip`).
//   BM_NoChangeScanAndReconcile: a scan and a reconciliation that changes nothing, with 64
//   registered interfaces (target < 2 ms).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/discovery/membership.h"
#include "link/discovery/receive_stand_in.h"
#include "link/discovery/scan_task.h"
#include "link/io_context.h"

namespace {

using namespace nv::link;
using Clock = std::chrono::steady_clock;

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool enter_namespace() {
    static const bool ok = unshare(CLONE_NEWNET) == 0 && sh("ip link set lo up");
    return ok;
}

bool igmp_lists_group_on(const std::string& device) {
    std::ifstream f("/proc/net/igmp");
    std::string line;
    bool on_device = false;
    while (std::getline(f, line)) {
        if (!line.empty() && line[0] != '\t')
            on_device = line.find("\t" + device + " ") != std::string::npos;
        else if (on_device && line.find("4B4E4CE0") != std::string::npos)
            return true;
    }
    return false;
}

template <typename F>
auto on(const IoContext& context, F fn) {
    std::promise<decltype(fn())> done;
    auto result = done.get_future();
    boost::asio::post(context.runtime().executor, [&] { done.set_value(fn()); });
    return result.get();
}

void BM_AddressToMembership(benchmark::State& state) {
    if (!enter_namespace() || !sh("ip link add nvbench type veth peer name nvbenchp && ip link set nvbench up && "
                                  "ip link set nvbenchp up")) {
        state.SkipWithError("needs a network namespace (root)");
        return;
    }
    auto context = create_io_context();
    auto messenger = on(*context, [&] { return create_messenger(context->runtime().executor); });
    if (!messenger) {
        state.SkipWithError(messenger.error().text.c_str());
        return;
    }
    auto tally = std::make_shared<DatagramTally>();
    auto tasks = on(*context, [&] {
        auto set = std::make_shared<TaskSet>(context->runtime().executor);
        set->spawn(interface_scan_task(context->runtime(), messenger->discovery_socket,
                                       messenger->receive_context(counting_receiver(tally))));
        return set;
    });
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        sh("ip addr add 10.90.0.1/24 dev nvbench");
        while (!igmp_lists_group_on("nvbench")) std::this_thread::sleep_for(std::chrono::microseconds(100));
        const auto took = std::chrono::duration<double>(Clock::now() - start);
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000);
        sh("ip addr del 10.90.0.1/24 dev nvbench");
        while (igmp_lists_group_on("nvbench")) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    on(*context, [&] {
        tasks.reset();
        messenger = std::unexpected(Error{});
        return 0;
    });
    sh("ip link del nvbench");
}
BENCHMARK(BM_AddressToMembership)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_NoChangeScanAndReconcile(benchmark::State& state) {
    if (!enter_namespace()) {
        state.SkipWithError("needs a network namespace (root)");
        return;
    }
    // Linux allows 20 group memberships per socket unless told otherwise.
    sh("sysctl -w net.ipv4.igmp_max_memberships=128");
    for (int i = 0; i < 64; ++i) {
        const std::string dev = "nvr" + std::to_string(i);
        if (!sh("ip link add " + dev + " type veth peer name " + dev + "p && ip addr add 10.91." + std::to_string(i) +
                ".1/24 dev " + dev + " && ip link set " + dev + " up && ip link set " + dev + "p up")) {
            state.SkipWithError("could not make the interfaces");
            return;
        }
    }
    // Carrier comes up a little after the link does.
    for (int tries = 0; tries < 500; ++tries) {
        auto usable = scan_ipv4_interfaces();
        if (usable && usable->size() >= 64) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    boost::asio::io_context io;
    auto monitor = TopologyMonitor::detached();
    auto messenger =
        create_messenger(io.get_executor(),
                         {.topology = [&] { return std::expected<std::shared_ptr<TopologyMonitor>, Error>(monitor); }});
    if (!messenger) {
        state.SkipWithError(messenger.error().text.c_str());
        return;
    }
    if (snapshot_registrations(*messenger->socket_map).size() < 64) {
        state.SkipWithError("not every interface was registered");
        return;
    }
    TaskSet tasks(io.get_executor());
    InterfaceFailures failures;
    const auto context = messenger->receive_context({});
    for (auto _ : state) {
        auto scanned = scan_ipv4_interfaces();
        interface_membership(io.get_executor(), *messenger->discovery_socket, context, tasks, *scanned,
                             monitor->generation(), failures);
    }
    state.counters["registrations"] = static_cast<double>(snapshot_registrations(*messenger->socket_map).size());
    for (int i = 0; i < 64; ++i) sh("ip link del nvr" + std::to_string(i));
}
BENCHMARK(BM_NoChangeScanAndReconcile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
