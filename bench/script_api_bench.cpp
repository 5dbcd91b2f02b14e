// Script API: the built-in integration libraries loaded into a fresh VM (target < 20 ms), with
// the memory they take.
#include <benchmark/benchmark.h>

#include "scripting/builtin_libraries.h"
#include "scripting/lua_vm.h"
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

}  // namespace

BENCHMARK_MAIN();
