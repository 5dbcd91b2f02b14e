// The web server's live stream under load: 50 browsers on loopback, each getting 300 events a second
// (publish-to-frame latency, the services thread's CPU, memory per idle session), and the cost of
// taking in one chat message. Runs in a private network namespace (needs root).
// g++ 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "net/network_thread.h"
#include "web/chat_state.h"
#include "web/web_server.h"
#include "yrp_wire/records_data_packet.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool enter_namespace() {
    static const bool ok = unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0;
    return ok;
}

// utime + stime of the thread named `name`, in seconds.
double thread_cpu_seconds(const std::string& name) {
    double total = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string base = std::string("/proc/self/task/") + e->d_name;
            std::ifstream comm(base + "/comm");
            std::string c;
            std::getline(comm, c);
            if (c != name) continue;
            std::ifstream stat(base + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            std::istringstream rest(text.substr(text.rfind(')') + 2));
            std::string field;
            double ticks = 0;
            for (int i = 3; i <= 15 && rest >> field; ++i)
                if (i == 14 || i == 15) ticks += std::stod(field);
            total += ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
        closedir(d);
    }
    return total;
}

long rss_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

struct Latencies {
    std::mutex mutex;
    std::vector<double> ms;
};

using Ws = beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

asio::awaitable<void> browser(asio::ssl::context& tls, Latencies& out, std::shared_ptr<Ws>& keep, bool measure) {
    auto ex = co_await asio::this_coro::executor;
    auto ws = std::make_shared<Ws>(ex, tls);
    keep = ws;
    beast::error_code ec;
    co_await beast::get_lowest_layer(*ws).async_connect(
        asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 8443),
        asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    co_await ws->next_layer().async_handshake(asio::ssl::stream_base::client,
                                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    beast::get_lowest_layer(*ws).expires_never();
    co_await ws->async_handshake("127.0.0.1", "/ws", asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    for (;;) {
        beast::flat_buffer buffer;
        co_await ws->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        if (!measure) continue;
        const auto now = Clock::now().time_since_epoch().count();
        const auto d = buffer.data();
        auto packet =
            nv::yrp_wire::YrpDataPacket::deserialize(std::span(static_cast<const std::uint8_t*>(d.data()), d.size()));
        if (!packet || packet->type != "cue" || packet->data.size() < 7) continue;
        // {"name": <fixstr>, ...}: the name is the publish time in steady-clock ticks.
        const std::size_t len = packet->data[6] & 0x1f;
        const std::string sent(packet->data.begin() + 7, packet->data.begin() + 7 + static_cast<long>(len));
        std::lock_guard lock(out.mutex);
        out.ms.push_back(static_cast<double>(now - std::stoll(sent)) / 1e6);
    }
}

struct Server {
    explicit Server(const std::filesystem::path& config) {
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        auto [tx, rx] = nv::core::make_channel<nv::msg::YrpEvent>();
        yrp = std::move(rx);
        nv::net::Services services;
        services.web_server = nv::web::make_web_service(std::move(tx));
        network = nv::net::start_network_thread(std::move(services));
        (void)network.commands.send(nv::msg::cmd::StartWebServer{8443});
        std::this_thread::sleep_for(500ms);
    }
    ~Server() {
        (void)network.commands.send(nv::msg::cmd::StopWebServer{});
        network.commands = {};
    }
    nv::core::Receiver<nv::msg::YrpEvent> yrp;
    nv::net::NetworkHandle network;
};

void BM_WebFanout50Sessions300PerSecond(benchmark::State& state) {
    if (!enter_namespace()) {
        state.SkipWithError("needs a network namespace (root)");
        return;
    }
    const auto config = std::filesystem::temp_directory_path() / ("nv-web-bench-" + std::to_string(getpid()));
    for (auto _ : state) {
        Server server(config);
        asio::ssl::context tls(asio::ssl::context::tls_client);
        tls.set_verify_mode(asio::ssl::verify_none);
        Latencies latencies;
        asio::io_context clients;
        constexpr int kSessions = 50;
        std::vector<std::shared_ptr<Ws>> held(kSessions);
        for (int i = 0; i < kSessions; ++i)
            asio::co_spawn(clients, browser(tls, latencies, held[i], true), asio::detached);
        std::thread client_thread([&] { clients.run(); });
        std::this_thread::sleep_for(1s);

        // 300 events a second to every session, for 3 seconds.
        const double cpu0 = thread_cpu_seconds("net-services");
        const auto start = Clock::now();
        auto next = start;
        for (int i = 0; i < 900; ++i) {
            next += std::chrono::microseconds(3333);
            std::this_thread::sleep_until(next);
            (void)server.network.commands.send(
                nv::msg::cmd::PublishCue{false, 1, std::to_string(Clock::now().time_since_epoch().count())});
        }
        std::this_thread::sleep_for(200ms);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = thread_cpu_seconds("net-services") - cpu0;

        clients.stop();
        client_thread.join();
        held.clear();
        std::this_thread::sleep_for(300ms);

        // 200 more sessions that only hold on, from another process, so that only the server's
        // share of each counts.
        constexpr int kIdle = 200;
        const long before = rss_kib();
        const std::string script = (std::filesystem::path(__FILE__).parent_path() / "web_idle_browsers.py").string();
        FILE* idle = ::popen(("/usr/bin/python3 " + script + " 8443 " + std::to_string(kIdle) + " 3").c_str(), "r");
        char line[64] = {};
        const bool opened = idle && std::fgets(line, sizeof line, idle) && std::string(line).starts_with("open");
        std::this_thread::sleep_for(500ms);
        const long after = rss_kib();
        if (idle) ::pclose(idle);
        std::vector<double> ms;
        {
            std::lock_guard lock(latencies.mutex);
            ms = latencies.ms;
        }
        std::sort(ms.begin(), ms.end());
        state.counters["frames"] = static_cast<double>(ms.size());
        state.counters["p50_ms"] = ms.empty() ? -1 : ms[ms.size() / 2];
        state.counters["p99_ms"] = ms.empty() ? -1 : ms[ms.size() * 99 / 100];
        state.counters["network_cpu_pct"] = 100.0 * cpu / wall;
        state.counters["kib_per_idle_session"] = opened ? static_cast<double>(after - before) / kIdle : -1;
    }
    std::filesystem::remove_all(config);
}
BENCHMARK(BM_WebFanout50Sessions300PerSecond)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ChatDecode(benchmark::State& state) {
    nv::web::ChatState chat = nv::web::make_chat_state("0123456789abcdef", "", {});
    nv::web::ChatPlaintext line{"Ann", "The next song starts in ten seconds", 1714599005, std::string("#4dabf7")};
    std::vector<std::vector<std::uint8_t>> payloads;
    for (int i = 0; i < 1024; ++i)
        payloads.push_back(*nv::web::chat_encrypt(chat.lan_cipher, *nv::web::serialize_chat_plaintext(line)));
    std::size_t i = 0;
    for (auto _ : state) {
        if (i == payloads.size()) {
            state.PauseTiming();
            chat.seen_nonces.clear();
            chat.nonce_order.clear();
            i = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(nv::web::chat_decode(chat, payloads[i++]));
    }
}
BENCHMARK(BM_ChatDecode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
