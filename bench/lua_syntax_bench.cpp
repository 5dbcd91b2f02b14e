// Tokenizing and parsing whole scripts, as every graph edit does: a 30 KB script (target under
// 5 ms) and the largest corpus file, nmap's idnaMappings.lua of 620 KB (target under 100 ms).
// The "memory_x" counter is the tokens' and tree's size over the text's (target under 20).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "lua_syntax/tree.h"

namespace {

using namespace nv::lua_syntax;

// A script of the kind the graph editor writes: handlers, loops, calls, tables and comments.
std::string script_of_size(std::size_t bytes) {
    const std::string sample = R"(-- Fire the cue lights when the live deck crosses a beat.
local lights = { front = 1, back = 2, "strobe", [10] = "haze" }

function onBeat(deck, beat, bpm)
    if deck == 1 and beat % 4 == 0 then
        for i = 1, #lights do
            sendOsc("127.0.0.1", 8000, "/light/" .. i, beat * 2 + 1)  -- one message per light
        end
    elseif bpm > 128 then
        resolume.triggerClip(1, beat // 4)
    else
        local level <const> = (bpm - 60) / 68
        setDmx(1, math.floor(level * 255))
    end
end

--[[ not connected:
     kept by the graph view ]]
for name, value in pairs(lights) do print(name, value) end
)";
    std::string out;
    while (out.size() < bytes) out += sample;
    return out;
}

std::size_t memory_bytes(const Chunk& c) {
    auto v = [](const auto& vec) { return vec.capacity() * sizeof(vec[0]); };
    const auto& t = c.tree;
    return c.tokens.text.capacity() + v(c.tokens.tokens) + v(c.tokens.trivia) + v(t.exprs) + v(t.stats) + v(t.blocks) +
           v(t.suffixes) + v(t.fields) + v(t.clauses) + v(t.functions) + v(t.lists);
}

void run(benchmark::State& state, const std::string& text) {
    std::size_t memory = 0;
    for (auto _ : state) {
        Chunk c = parse(text);
        if (!c.ok()) {
            state.SkipWithError(c.errors[0].text().c_str());
            return;
        }
        memory = memory_bytes(c);
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["memory_x"] = static_cast<double>(memory) / static_cast<double>(text.size());
}

void BM_ParseScript30K(benchmark::State& state) { run(state, script_of_size(30 * 1024)); }
BENCHMARK(BM_ParseScript30K)->Unit(benchmark::kMillisecond);

void BM_ParseLargestCorpusFile(benchmark::State& state) {
    std::ifstream in("/usr/share/nmap/nselib/data/idnaMappings.lua", std::ios::binary);
    if (!in) {
        state.SkipWithError("nmap-common not installed (scripts/setup installs it)");
        return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    run(state, ss.str());
}
BENCHMARK(BM_ParseLargestCorpusFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
