// The MCP server over its real socket: ping round trips, add_cue and list_cues beside 10,000
// cues (p99 in microseconds), "initialize" after the first, and the peak memory of a 16 MiB line
// (peak_over_line: growth of the process's peak resident size divided by the line's size; the
// third kind is a line of `[0,0,...]`, the reader's worst case of bytes per value).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mcp/server.h"
#include "mcp/session.h"
#include "platform/local_socket.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Rig {
    fs::path dir;
    std::unique_ptr<nv::mcp::McpServer> server;
    nv::platform::LocalStream client;
    std::string buffer;
    std::shared_ptr<nv::project::SharedCuelist> cuelist = std::make_shared<nv::project::SharedCuelist>();

    Rig() {
        std::string pattern = (fs::temp_directory_path() / "nvmcpbench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        nv::mcp::McpServerOptions options;
        options.tools.cuelist = cuelist;
        options.tools.setlist = std::make_shared<nv::project::SharedSetlist>();
        options.socket_dir = dir;
        server = std::make_unique<nv::mcp::McpServer>(std::move(options));
        server->set_mode(nv::mcp::McpMode::Advanced);
        client = std::move(*nv::platform::connect_local_own((dir / nv::platform::kMcpSocketName).string()));
    }
    ~Rig() {
        client.close();
        server.reset();
        fs::remove_all(dir);
    }
    // Sends one request line and waits for its answer line; the answer's size.
    std::size_t round_trip(const std::string& line) {
        (void)client.write_all(line);
        for (;;) {
            if (auto lf = buffer.find('\n'); lf != std::string::npos) {
                buffer.erase(0, lf + 1);
                return lf;
            }
            char chunk[65536];
            auto n = client.read(chunk, sizeof chunk);
            if (!n || *n == 0) return 0;
            buffer.append(chunk, *n);
        }
    }
};

double p99_us(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() * 99 / 100];
}

void BM_PingRoundTrip(benchmark::State& state) {
    Rig rig;
    const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
    for (auto _ : state) benchmark::DoNotOptimize(rig.round_trip(ping));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingRoundTrip)->UseRealTime();

// range(0): 1 = the 10,000 cues on the track called, 0 = on another track.
void fill(Rig& rig, bool same_track) {
    std::unique_lock lock(rig.cuelist->lock);
    for (int i = 0; i < 10'000; ++i) rig.cuelist->manager.add_cue(same_track ? "Bench" : "Other", i * 0.5, 0.0);
}

void BM_AddCueBeside10kCues(benchmark::State& state) {
    Rig rig;
    fill(rig, state.range(0) == 1);
    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        const std::string line =
            "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"add_cue\",\"arguments\":"
            "{\"track\":\"Bench\",\"time\":" +
            std::to_string(1000 + n++) + "}}}\n";
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(rig.round_trip(line));
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.counters["p99_us"] = p99_us(us);
}
BENCHMARK(BM_AddCueBeside10kCues)->Arg(0)->Arg(1)->UseRealTime();

void BM_ListCuesBeside10kCues(benchmark::State& state) {
    Rig rig;
    fill(rig, state.range(0) == 1);
    {
        std::unique_lock lock(rig.cuelist->lock);
        rig.cuelist->manager.add_cue("Bench", 1.0, 0.0);
    }
    const std::string line =
        "{\"id\":1,\"method\":\"tools/"
        "call\",\"params\":{\"name\":\"list_cues\",\"arguments\":{\"track\":\"Bench\"}}}\n";
    std::vector<double> us;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        bytes = rig.round_trip(line);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.counters["p99_us"] = p99_us(us);
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListCuesBeside10kCues)->Arg(0)->Arg(1)->UseRealTime();

// The same answer built without the socket: what the session thread spends on it.
void BM_ListCues10kWithoutSocket(benchmark::State& state) {
    nv::mcp::ToolContext ctx;
    ctx.cuelist = std::make_shared<nv::project::SharedCuelist>();
    ctx.setlist = std::make_shared<nv::project::SharedSetlist>();
    for (int i = 0; i < 10'000; ++i) ctx.cuelist->manager.add_cue("Bench", i * 0.5, 0.0);
    auto mode = std::make_shared<std::atomic<nv::mcp::McpMode>>(nv::mcp::McpMode::Simple);
    nv::mcp::Session session(ctx, mode);
    const std::string line =
        "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"list_cues\",\"arguments\":{\"track\":\"Bench\"}}}";
    for (auto _ : state) benchmark::DoNotOptimize(session.handle_line(line));
}
BENCHMARK(BM_ListCues10kWithoutSocket)->Unit(benchmark::kMicrosecond);

void BM_InitializeAfterTheFirst(benchmark::State& state) {
    Rig rig;
    const std::string line = "{\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\"}}\n";
    rig.round_trip(line);
    for (auto _ : state) benchmark::DoNotOptimize(rig.round_trip(line));
}
BENCHMARK(BM_InitializeAfterTheFirst)->UseRealTime();

// range(0): 0 = a ping carrying 16 MiB of padding (the session's own cost); 1 = a 16 MiB setlist
// title, stored and echoed back (the rig's copy of the 16 MiB answer counts too); 2 = a ping whose
// params are 16 MiB of `[0,0,...]`.
void BM_SixteenMebibyteLine(benchmark::State& state) {
    Rig rig;
    const std::size_t size = 16u * 1024 * 1024;
    std::string line;
    if (state.range(0) == 2) {
        line = "{\"id\":1,\"method\":\"ping\",\"params\":[0";
        while (line.size() + 4 < size) line += ",0";
        line += "]}";
    } else {
        line = state.range(0) == 0 ? "{\"id\":1,\"method\":\"ping\",\"params\":{\"pad\":\""
                                   : "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"add_setlist_track\","
                                     "\"arguments\":{\"track\":\"";
        const std::string tail = state.range(0) == 0 ? "\"}}" : "\"}}}";
        line += std::string(size - line.size() - tail.size(), 'x') + tail;
    }
    line.push_back('\n');
    rig.buffer.reserve(size + 1024);
    double worst = 0;
    int n = 0;
    for (auto _ : state) {
        if (state.range(0) == 1) line[line.size() - 10] = static_cast<char>('a' + n++ % 26);  // a new title
        nv::platform::reset_peak_resident();
        const auto before = nv::platform::resident_size().now_kib;
        benchmark::DoNotOptimize(rig.round_trip(line));
        const double grew = static_cast<double>(nv::platform::resident_size().peak_kib - before) * 1024.0;
        worst = std::max(worst, grew / static_cast<double>(size));
    }
    state.counters["peak_over_line"] = worst;
}
BENCHMARK(BM_SixteenMebibyteLine)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
