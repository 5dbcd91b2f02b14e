// Script API: sendOSCDest with three arguments called from Lua (target >= 200,000 calls/s),
// fuzzyFind over 1,000 titles (target < 5 ms), and the built-in integration libraries loaded
// into a fresh VM (target < 20 ms), with the memory they take.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "core/channel.h"
#include "scripting/builtin_libraries.h"
#include "scripting/lua_vm.h"
#include "scripting/script_api.h"
#include "scripting/script_engine.h"

using namespace nv::scripting;

namespace {

void BM_LoadBuiltinLibraries(benchmark::State& state) {
    const auto libraries = builtin_libraries();
    std::size_t before = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto vm = LuaVm::create().value();
        (void)vm->run_text(kPrelude, "oscBool");
        before = vm->memory_used();
        state.ResumeTiming();
        for (const auto& library : libraries)
            if (!vm->load_global(library.name, library.text, library.name + ".lua", true))
                state.SkipWithError("a library failed to load");
        state.PauseTiming();
        after = vm->memory_used();
        vm.reset();
        state.ResumeTiming();
    }
    state.counters["library_bytes"] = static_cast<double>(after - before);
}
BENCHMARK(BM_LoadBuiltinLibraries)->Unit(benchmark::kMillisecond);

// A VM with the real API, its network commands drained by the loop between runs.
struct ApiVm {
    ApiVm() {
        auto channel = nv::core::make_channel<nv::msg::NetworkCommand>();
        outputs.network = std::move(channel.sender);
        network = std::move(channel.receiver);
        handles.outputs = &outputs;
        vm = LuaVm::create().value();
        (void)vm->register_functions(default_script_api(handles));
        (void)vm->run_text(kPrelude, "oscBool");
    }
    ScriptOutputs outputs;
    ApiHandles handles;
    nv::core::Receiver<nv::msg::NetworkCommand> network;
    std::unique_ptr<LuaVm> vm;
};

void BM_SendOscDestFromLua(benchmark::State& state) {
    ApiVm api;
    constexpr int kCalls = 1000;
    auto chunk = api.vm->compile(
        "for i = 1, 1000 do sendOSCDest('127.0.0.1', 7000, '/composition/layers/1/video/opacity', i, 0.5, 'x') end",
        "bench");
    for (auto _ : state) {
        // The loop itself stays well inside the script time limit; a longer one would be stopped.
        if (!api.vm->run(*chunk, {}, {}, std::chrono::seconds(10))) state.SkipWithError("the run failed");
        state.PauseTiming();
        while (api.network.try_recv()) {
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SendOscDestFromLua)->Unit(benchmark::kMicrosecond);

void BM_FuzzyFindOverAThousandTitles(benchmark::State& state) {
    ApiVm api;
    (void)api.vm->run_text(R"(
        titles = {}
        local words = {'Intro', 'Mix', 'Radio Edit', 'Club', 'Remix', 'Extended', 'Night', 'Sun', 'Deep', 'Live'}
        for i = 1, 1000 do
            titles[i] = string.format('%s %s %d (%s)', words[i % 10 + 1], words[(i * 7) % 10 + 1], i, words[(i * 3) % 10 + 1])
        end)",
                           "titles", std::chrono::seconds(10));
    auto chunk = api.vm->compile("fuzzyFind('Deep Club 512 Remix', titles)", "bench");
    for (auto _ : state)
        if (!api.vm->run(*chunk, {}, {}, std::chrono::seconds(10))) state.SkipWithError("the run failed");
}
BENCHMARK(BM_FuzzyFindOverAThousandTitles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
