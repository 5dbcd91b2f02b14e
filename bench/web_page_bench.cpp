// The viewer page in headless Chromium under the live stream: 300 timecode frames a second into one
// page for 60 s (NV_BENCH_SECONDS to change), with the page's own handling time per frame (the
// Performance API around its message handler), whether it keeps up (every frame handled, the last
// one on screen at once), its JS heap growth, and the time from navigation to the first timecode on
// screen on loopback. web_page_bench.js drives the browser (puppeteer-core from tests/tools/npm).
// Runs in a private network namespace (needs root, like Chromium's --no-sandbox here).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "net/network_thread.h"
#include "web/web_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool enter_namespace() {
    static const bool ok = unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0;
    return ok;
}

struct Node {
    explicit Node(const std::vector<std::string>& args) {
        int to[2], from[2];
        if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from[1], 1);
        std::vector<std::string> a = args;
        std::vector<char*> argv;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(to[0]);
        ::close(from[1]);
        in = to[1];
        out = from[0];
    }
    ~Node() {
        ::close(in);
        ::close(out);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The next line, or "" after `limit`.
    std::string line(Clock::duration limit) {
        const auto end = Clock::now() + limit;
        for (;;) {
            if (auto nl = buffer.find('\n'); nl != std::string::npos) {
                std::string l = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return {};
            char chunk[4096];
            const auto n = ::read(out, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void say(const std::string& l) { (void)!::write(in, (l + "\n").data(), l.size() + 1); }
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string buffer;
};

// Frame n as a timecode the page can be checked against.
nv::msg::cmd::PublishTimecode frame(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n / 90000 % 24), static_cast<std::uint8_t>(n / 1500 % 60),
            static_cast<std::uint8_t>(n / 25 % 60), static_cast<std::uint8_t>(n % 25), 25.0f};
}

void BM_ViewerPage300FramesPerSecond(benchmark::State& state) {
    if (!enter_namespace()) {
        state.SkipWithError("needs a private network namespace (root)");
        return;
    }
    const char* source = std::getenv("NV_SOURCE_DIR");
    if (!source) {
        state.SkipWithError("set NV_SOURCE_DIR to the source folder");
        return;
    }
    const std::string src = source;
    const char* s = std::getenv("NV_BENCH_SECONDS");
    const int seconds = s ? std::atoi(s) : 60;
    const auto config = std::filesystem::temp_directory_path() / ("nv_web_page_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    auto [tx, rx] = nv::core::make_channel<nv::msg::YrpEvent>();
    nv::net::Services services;
    services.web_server = nv::web::make_web_service(std::move(tx));
    auto network = nv::net::start_network_thread(std::move(services));
    (void)network.commands.send(nv::msg::cmd::StartWebServer{8443});
    std::this_thread::sleep_for(500ms);

    nlohmann::json result;
    for (auto _ : state) {
        Node node({"/usr/bin/node", src + "/bench/web_page_bench.js", config.string(), src});
        // Frames stream from before the navigation, as in a running show.
        std::uint32_t n = 0;
        auto next = Clock::now();
        auto publish = [&] {
            (void)network.commands.send(frame(++n));
            next += std::chrono::microseconds(1000000 / 300);
            std::this_thread::sleep_until(next);
        };
        std::string l;
        const auto give_up = Clock::now() + 30s;
        while ((l = node.line(1ms)) != "measuring") {
            if (l.starts_with("error") || Clock::now() > give_up) break;
            if (!l.empty()) std::fprintf(stderr, "driver: %s\n", l.c_str());
            publish();
        }
        if (l != "measuring") {
            state.SkipWithError(("driver: " + l).c_str());
            break;
        }
        const std::uint32_t first = n + 1;
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) publish();
        const auto last = frame(n);
        char text[16];
        std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", last.hours, last.minutes, last.seconds, last.frames);
        node.say(std::string("stop ") + text + " " + std::to_string(n - first + 1));
        result = nlohmann::json::parse(node.line(60s), nullptr, false);
    }
    if (result.is_object() && !result.contains("error")) {
        for (const auto& [k, v] : result.items())
            if (v.is_number()) state.counters[k] = v.get<double>();
    } else if (!state.error_occurred()) {
        state.SkipWithError(("driver: " + result.dump()).c_str());
    }
    (void)network.commands.send(nv::msg::cmd::StopWebServer{});
    network.commands = {};
    std::filesystem::remove_all(config);
}
BENCHMARK(BM_ViewerPage300FramesPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
