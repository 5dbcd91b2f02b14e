// The script engine's targets: a fired cue reaches its first API call within 1 ms at the 99th
// percentile ("p99_us" under 1000), trivial cues run at 50,000/s or more (items_per_second), a
// loaded 1 KB script costs at most 8 KB ("bytes_per_script"), and the time-limit hook's cost
// (under_the_hook against plain_lua, a Lua state without the hook; target under 5%, best read
// from the "min" rows on a loaded machine).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <lua.hpp>
#include <mutex>
#include <thread>
#include <vector>

#include "scripting/script_engine.h"

namespace {

using namespace nv::scripting;
using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> g_marked{0};

int mark(lua_State*) {
    g_marked.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    return 0;
}

struct MemorySheet {
    std::mutex mutex;
    ScriptTexts texts;
    ScriptSheet port() {
        return {[this]() -> std::expected<ScriptTexts, SheetError> {
                    std::lock_guard lock(mutex);
                    return texts;
                },
                [this](const std::function<bool(ScriptTexts&)>& edit) -> std::expected<void, SheetError> {
                    std::lock_guard lock(mutex);
                    edit(texts);
                    return {};
                }};
    }
};

std::shared_ptr<ScriptEngine> start_engine(MemorySheet& sheet) {
    ScriptEngineOptions options;
    options.sheet = sheet.port();
    options.config_dir = [] { return std::optional<std::filesystem::path>(); };
    options.api = [](const ApiHandles&) { return std::vector<ApiFunction>{{"mark", mark, nullptr}}; };
    return create_lua_vm(std::move(options)).value();
}

void settle(ScriptEngine& engine) { (void)engine.validate_script(""); }

void wait_marked_after(std::int64_t since) {
    while (g_marked.load(std::memory_order_acquire) <= since) std::this_thread::yield();
}

// GCC 12 sees the variant's string alternatives as maybe uninitialized once this is inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void fire(ScriptEngine& engine, std::uint32_t id) {
    (void)engine.events().send(nv::msg::ScriptEvent{std::nullopt, nv::msg::script_event::RunCueScript{id}});
}
#pragma GCC diagnostic pop

void BM_CueFireToFirstApiCall(benchmark::State& state) {
    MemorySheet sheet;
    auto engine = start_engine(sheet);
    (void)engine->commands().send(
        nv::msg::script_command::SetScript{1, "mark() local x = 0 for i = 1, 10 do x = x + i end"});
    settle(*engine);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto sent = Clock::now();
        fire(*engine, 1);
        wait_marked_after(sent.time_since_epoch().count());
        micros.push_back(
            std::chrono::duration<double, std::micro>(Clock::time_point(Clock::duration(g_marked.load())) - sent)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_CueFireToFirstApiCall)->Iterations(20000)->UseRealTime();

void BM_TrivialCueRuns(benchmark::State& state) {
    MemorySheet sheet;
    auto engine = start_engine(sheet);
    (void)engine->commands().send(nv::msg::script_command::SetScript{1, "local x = 1"});
    (void)engine->commands().send(nv::msg::script_command::SetScript{2, "mark()"});
    settle(*engine);
    constexpr int kBatch = 10000;
    for (auto _ : state) {
        const auto start = Clock::now().time_since_epoch().count();
        for (int i = 0; i < kBatch; ++i) fire(*engine, 1);
        fire(*engine, 2);
        wait_marked_after(start);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TrivialCueRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1 KB script of the usual kind; `n` makes each text distinct.
std::string script_1k(int n) {
    std::string s = "-- cue " + std::to_string(n) + "\nlocal level = " + std::to_string(n % 255) + "\n";
    while (s.size() < 940)
        s += "if level > 10 then sendOSC('/layer/" + std::to_string(n) + "/clip', level) else level = level + 1 end\n";
    return s;
}

void BM_MemoryPerLoadedScript(benchmark::State& state) {
    constexpr int kScripts = 1000;
    for (auto _ : state) {
        MemorySheet sheet;
        std::vector<std::uint32_t> ids;
        for (int i = 0; i < kScripts; ++i) {
            sheet.texts[static_cast<std::uint32_t>(i)] = script_1k(i);
            ids.push_back(static_cast<std::uint32_t>(i));
        }
        auto engine = start_engine(sheet);
        settle(*engine);
        const auto before = mallinfo2().uordblks;
        (void)engine->commands().send(nv::msg::script_command::ReloadScripts{ids});
        settle(*engine);
        const auto after = mallinfo2().uordblks;
        state.counters["bytes_per_script"] = static_cast<double>(after - before) / kScripts;
        state.counters["vm_bytes_per_script"] = static_cast<double>(engine->core().vm->memory_used()) / kScripts;
    }
}
BENCHMARK(BM_MemoryPerLoadedScript)->Iterations(3)->Unit(benchmark::kMillisecond);

// A tight arithmetic loop (the worst case: nothing but VM instructions) and a cue of the usual
// kind, whose time goes mostly to library functions.
constexpr const char* kBusyLoop = "local x = 0 for i = 1, 200000 do x = x + i % 7 end";
constexpr const char* kTypicalCue = R"(
    local parts = {}
    for i = 1, 200 do parts[#parts + 1] = string.format("/layer/%d/clip/%s", i, tostring(i * 0.5)) end
    local text = table.concat(parts, ",")
    local n = 0
    for word in text:gmatch("[^,]+") do if word:find("clip") then n = n + 1 end end)";

void plain_lua(benchmark::State& state, const char* source) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, source);
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        lua_call(L, 0, 0);
    }
    lua_close(L);
}

// The fastest repetition: on a machine shared with other work it is the steadiest figure.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void under_the_hook(benchmark::State& state, const char* source) {
    auto vm = LuaVm::create().value();
    auto f = vm->compile(source, "cue_1.lua").value();
    for (auto _ : state) {
        if (!vm->run(f, {1, 1}, {}, std::chrono::seconds(10))) state.SkipWithError("run failed");
    }
    vm->release(f);
}

BENCHMARK_CAPTURE(plain_lua, busy_loop, kBusyLoop)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(under_the_hook, busy_loop, kBusyLoop)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(plain_lua, typical_cue, kTypicalCue)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(under_the_hook, typical_cue, kTypicalCue)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
