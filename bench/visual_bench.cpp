// The script graph: a 30 KB script to a graph (target under 10 ms), building the node catalogue
// from about 30 KB of module Lua (under 5 ms), and one catalogue lookup (under 2 us); Lua from a
// graph, the layout block, pin typing and key matching (targets at each benchmark).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "heap_accounting.h"
#include "visual/catalogue.h"
#include "visual/codegen.h"
#include "visual/layout_block.h"
#include "visual/lua_to_graph.h"
#include "visual/pin_types.h"

namespace {

using namespace nv::visual;

// A script of the kind cue and global scripts are: handlers, loops, calls, tables and comments.
std::string script_of_size(std::size_t bytes) {
    const std::string sample = R"(-- Fire the cue lights when the live deck crosses a beat.
local lights = { front = 1, back = 2, "strobe", [10] = "haze" }
local count = 0

function onBeat(deck, beat, bpm)
    if deck == 1 and beat % 4 == 0 then
        for i = 1, #lights do
            sendOSC("/light/" .. i, beat * 2 + 1)  -- one message per light
        end
    elseif bpm > 128 then
        resolume.triggerClip(1, beat // 4)
    else
        local level = (bpm - 60) / 68
        sendArtnet(0, 1, math.floor(level * 255))
    end
    count = count + 1
end

function onMeta(deck, title, artist, album)
    if fuzzyMatch(title, "Intro") then
        ma.go(1)
    end
    print(string.format("%d %s", deck, title))
end

for name, value in pairs(lights) do print(name, value) end
)";
    std::string out;
    while (out.size() < bytes) out += sample;
    return out;
}

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The five fixture module texts, and copies of the larger ones under other keys up to ~30 KB.
std::vector<ModuleText> modules_of_size(std::size_t bytes) {
    auto dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/visual/modules";
    std::vector<ModuleText> out;
    std::size_t total = 0;
    for (std::string_view key : module_keys()) {
        out.push_back({std::string(key), read(dir / (std::string(key) + ".lua"))});
        total += out.back().text.size();
    }
    for (std::size_t i = 0; total < bytes; ++i) {
        out.push_back({"copy" + std::to_string(i), out[i % 5].text});
        total += out.back().text.size();
    }
    return out;
}

void BM_ScriptToGraph30KB(benchmark::State& state) {
    const NodeCatalogue catalogue = build_node_catalogue(modules_of_size(0));
    std::string text = script_of_size(30 * 1024);
    std::size_t nodes = 0;
    for (auto _ : state) {
        ParsedScript p = graph_from_lua_source(text, catalogue);
        nodes = p.graph.nodes.size();
        benchmark::DoNotOptimize(p);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScriptToGraph30KB)->Unit(benchmark::kMillisecond);

void BM_BuildCatalogue(benchmark::State& state) {
    auto modules = modules_of_size(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto& m : modules) bytes += m.text.size();
    std::size_t entries = 0;
    for (auto _ : state) {
        NodeCatalogue c = build_node_catalogue(modules);
        entries = c.size();
        benchmark::DoNotOptimize(c);
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["module_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildCatalogue)->Arg(0)->Arg(30 * 1024)->Unit(benchmark::kMillisecond);

void BM_CatalogueLookup(benchmark::State& state) {
    const NodeCatalogue catalogue = build_node_catalogue(modules_of_size(0));
    ScriptFunctionTable script;
    const char* names[] = {"sendOSC", "pixera.assign", "onDeckSelected", "myHelper"};
    const char* name = names[state.range(0)];
    for (auto _ : state) {
        CallSignature s = catalogue_entry_for(catalogue, script, name);
        benchmark::DoNotOptimize(s);
    }
    state.SetLabel(name);
}
BENCHMARK(BM_CatalogueLookup)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);

// A graph read from the sample script, grown until it holds at least this many nodes.
ScriptGraph graph_of_nodes(std::size_t nodes) {
    std::size_t bytes = 1024;
    while (true) {
        ScriptGraph g = graph_from_lua_source(script_of_size(bytes)).graph;
        if (g.nodes.size() >= nodes) return g;
        bytes += 1024;
    }
}

// Target: under 5 ms for 1,000 nodes.
void BM_GenerateLua1000Nodes(benchmark::State& state) {
    const ScriptGraph g = graph_of_nodes(1000);
    for (auto _ : state) {
        GeneratedLua out = generate_lua_from_graph(g);
        benchmark::DoNotOptimize(out);
    }
    state.counters["nodes"] = static_cast<double>(g.nodes.size());
}
BENCHMARK(BM_GenerateLua1000Nodes)->Unit(benchmark::kMillisecond);

// Target: under 20 ms (one parse, two generations, key matching).
void BM_ApplyLayoutComment1000Nodes(benchmark::State& state) {
    const ScriptGraph g = graph_of_nodes(1000);
    const std::string code = generate_lua_from_graph(g).code;
    NodePositions positions;
    for (const auto& n : g.nodes) positions[static_cast<std::int32_t>(n.id)] = {1.5f * n.id, 2.0f};
    for (auto _ : state) {
        std::string saved = apply_graph_layout_comment(code, g, positions);
        benchmark::DoNotOptimize(saved);
    }
    state.counters["nodes"] = static_cast<double>(g.nodes.size());
}
BENCHMARK(BM_ApplyLayoutComment1000Nodes)->Unit(benchmark::kMillisecond);

// Target: under 10 ms to type every pin of 1,000 nodes.
void BM_TypeEveryPin1000Nodes(benchmark::State& state) {
    const ScriptGraph g = graph_of_nodes(1000);
    for (auto _ : state) {
        PinTypeContext ctx(g);
        std::size_t hints = 0;
        for (const auto& n : g.nodes) {
            ctx.pin_type(pin_id(n.id, PIN_VALUE_OUT));
            for (std::size_t i = 0; i < n.args.size(); ++i) {
                ctx.pin_type(pin_id(n.id, PIN_FIRST_OUTPUT + i));
                if (!n.args[i].has_input) continue;
                const bool wired = ctx.value_source(pin_id(n.id, PIN_FIRST_INPUT + i)).has_value();
                if (hint_due(ctx.expected_input_type(n, i), ctx.actual_input_type(n, i), wired, n, n.args[i])) ++hints;
            }
        }
        benchmark::DoNotOptimize(hints);
    }
    state.counters["nodes"] = static_cast<double>(g.nodes.size());
}
BENCHMARK(BM_TypeEveryPin1000Nodes)->Unit(benchmark::kMillisecond);

// Target: within 20 MB for two 2,000-key lists whose middles all differ.
void BM_MatchLayoutKeys2000(benchmark::State& state) {
    std::vector<std::string> a, b;
    for (int i = 0; i < 2000; ++i) {
        const bool edge = i < 10 || i >= 1990;
        a.push_back(edge ? "1 k" + std::to_string(i) : "1 a" + std::to_string(i));
        b.push_back(edge ? "1 k" + std::to_string(i) : "1 b" + std::to_string(i));
    }
    std::int64_t peak = 0;
    for (auto _ : state) {
        const std::int64_t base = g_live.load();
        g_peak.store(base);
        auto pairs = match_layout_keys(a, b);
        benchmark::DoNotOptimize(pairs);
        peak = std::max(peak, g_peak.load() - base);
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_MatchLayoutKeys2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
