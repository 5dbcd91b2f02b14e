// The graph view: loading a 30 KB script into rows (two parses, one generation, the layout, the
// rows and their check; target under 100 ms), regenerating the script after one edit on 500
// nodes (under 25 ms), the layered layout of 2,000 vertices (under 50 ms) and the grid path of a
// 1920 x 1080 canvas at a 4 px spacing (under 0.5 ms); one node search keystroke over the 169
// palette items (under 1 ms), colouring a 30 KB script (under 3 ms), the wire under the pointer
// among 500 wires (under 1 ms), the pin near the pointer among 5,000 pins (under 0.3 ms) and
// adding a node to a 500-node graph with its regeneration (under 30 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "node_editor/graph_edits.h"
#include "node_editor/graph_loading.h"
#include "node_editor/hit_tests.h"
#include "node_editor/lua_highlight.h"
#include "node_editor/palette.h"
#include "node_editor/regenerate.h"
#include "node_editor/view_paths.h"
#include "scripting/builtin_libraries.h"
#include "visual/catalogue.h"
#include "visual/layered_layout.h"

namespace {

using namespace nv::node_editor;

// The palette lists the built-in libraries' functions, as in the program.
std::vector<nv::visual::ModuleText> builtin_module_texts() {
    std::vector<nv::visual::ModuleText> modules;
    for (const auto& library : nv::scripting::builtin_library_texts())
        modules.push_back({std::string(library.key), std::string(library.text)});
    return modules;
}
const bool libraries_installed = nv::visual::set_module_text_source(&builtin_module_texts);

// A window that keeps only what the logic reads back.
class BenchPort : public ScriptEditorPort {
public:
    std::string code;
    std::int64_t cue_id() const override { return -1; }
    std::string example_text() const override { return {}; }
    void set_script_text(const std::string& text) override { code = text; }
    void on_save_script(const std::string&, std::int64_t, const std::string&) override {}
    void set_message_line(const std::string&) override {}
    std::string script_code() const override { return code; }
    void set_editor_text(const std::string&) override {}
    void set_graph_editable(bool) override {}
    void set_graph_status(const std::string&, bool) override {}
    void set_can_undo(bool) override {}
    void set_can_redo(bool) override {}
    float canvas_width() const override { return 1920; }
    float canvas_height() const override { return 1080; }
    ViewTransform view() const override { return {}; }
    void set_view(const ViewTransform&) override {}
    void set_grid_path_data(const std::string&) override {}
    void clear_node_refs(std::int32_t) override {}
    bool graph_editable() const override { return true; }
};

// Cue and global scripts: handlers, branches, loops, calls, tables and comments.
std::string script_with_nodes(std::size_t nodes) {
    std::string out;
    BenchPort probe;
    const std::string_view sample = R"(-- Lights for section @: the front and back washes follow the beat, the strobe
-- fires on every fourth beat of deck 1, and faster tracks hand over to the MIDI desk.
-- Keep the levels below 255: the desk clips anything above and the haze reacts late.
local lights@ = { front = 1, back = 2, "strobe" }
function onBeat@(deck, beat, bpm)
    if deck == 1 and beat % 4 == 0 then
        for i = 1, #lights@ do
            sendOSC("/light/" .. i, beat * 2 + 1)  -- one per light
        end
    elseif bpm > 128 then
        sendMidiCC(1, 20, beat // 4)
    else
        local level = (bpm - 60) / 68
        sendArtnet(0, 1, math.floor(level * 255))
    end
end
print(string.format("%d", @))
)";
    for (int k = 0;; ++k) {
        const std::string n = std::to_string(k);
        for (char c : sample) {
            if (c == '@')
                out.append(n);
            else
                out.push_back(c);
        }
        if (k % 2 != 1) continue;
        probe.code = out;
        GraphSession s;
        rebuild_graph_layout(probe, s, false);
        if (s.node_rows.count() >= nodes) return out;
    }
}

void BM_LoadScript30KB(benchmark::State& state) {
    std::string text = script_with_nodes(1000);
    BenchPort port;
    port.code = text;
    GraphSession session;
    for (auto _ : state) {
        load_script_into_graph(port, session, true);
        benchmark::DoNotOptimize(session.node_rows.count());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["nodes"] = static_cast<double>(session.node_rows.count());
}
BENCHMARK(BM_LoadScript30KB)->Unit(benchmark::kMillisecond);

void BM_RegenerateAfterOneEdit500Nodes(benchmark::State& state) {
    BenchPort port;
    port.code = script_with_nodes(500);
    GraphSession session;
    load_script_into_graph(port, session, true);
    // The value row of the last "print" call, edited back and forth.
    std::size_t row = 0;
    for (std::size_t i = 0; i < session.node_rows.count(); ++i)
        if (session.node_rows.rows()[i].kind == "sendMidiCC") row = i;
    auto values = session.node_rows.rows()[row].values;
    int flip = 0;
    for (auto _ : state) {
        ValueRow v = values->rows()[0];
        v.value = std::to_string(1 + flip++ % 2);
        values->set_row(0, v);
        regenerate_code_from_graph(port, session);
    }
    state.counters["nodes"] = static_cast<double>(session.node_rows.count());
}
BENCHMARK(BM_RegenerateAfterOneEdit500Nodes)->Unit(benchmark::kMillisecond);

// Script-shaped: flow chains of 12 statements, each node also fed by a value from a few nodes back.
void BM_LayeredLayout2000(benchmark::State& state) {
    const std::size_t n = 2000;
    std::vector<float> extents(n);
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < n; ++i) {
        extents[i] = 36.0f + static_cast<float>((i * 20) % 80);
        if (i % 12) edges.push_back({i - 1, i});
        if (i >= 3) {
            seed = seed * 1103515245u + 12345u;
            edges.push_back({i - 1 - (seed >> 16) % std::min<std::size_t>(i, 6), i});
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(nv::visual::layered_layout(extents, edges));
    state.counters["edges"] = static_cast<double>(edges.size());
}
BENCHMARK(BM_LayeredLayout2000)->Unit(benchmark::kMillisecond);

void BM_GridPath1920x1080At4px(benchmark::State& state) {
    GraphViewState view;
    view.grid_size = 4;
    view.pan_x = -3.5f;
    view.pan_y = 1.25f;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string path = grid_path(view, 1920, 1080);
        bytes = path.size();
        benchmark::DoNotOptimize(path);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GridPath1920x1080At4px)->Unit(benchmark::kMicrosecond);

// One keystroke in the node search: the whole search over the palette.
void BM_SearchKeystroke(benchmark::State& state) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto result = search_palette("osc");
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["items"] = static_cast<double>(palette_items().size());
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

void BM_HighlightLua30KB(benchmark::State& state) {
    std::string text = script_with_nodes(1000);
    while (text.size() < 30 * 1024) text += text;
    text.resize(30 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(lua_highlight_markup(text));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_HighlightLua30KB)->Unit(benchmark::kMillisecond);

// Node rectangles in rows of 25.
CanvasGeometry node_grid(std::int32_t nodes) {
    CanvasGeometry g;
    for (std::int32_t id = 1; id <= nodes; ++id)
        node_editor_report_node_rect(
            g, {id, static_cast<float>((id % 25) * 220), static_cast<float>((id / 25) * 140), 160, 80});
    return g;
}

// 500 nodes in a grid, each with an output and an input pin, wired to a neighbour; the pointer
// misses every wire, so each is measured in full.
void BM_WireAt500Wires(benchmark::State& state) {
    CanvasGeometry g = node_grid(500);
    WireModel wires;
    std::vector<WireRow> rows;
    for (std::int32_t id = 1; id <= 500; ++id) {
        node_editor_report_pin(g, {id * 64 + 32, id, 2, 160, 40, true});
        node_editor_report_pin(g, {id * 64 + 2, id, 1, 0, 40, true});
    }
    for (std::int32_t id = 1; id <= 500; ++id)
        rows.push_back({.id = id, .from_pin = id * 64 + 32, .to_pin = (id % 500 + 1) * 64 + 2, .width = 1.75f});
    wires.replace_all(rows);
    GraphViewState view;
    for (auto _ : state) benchmark::DoNotOptimize(wire_at(wires, g, view, -5000, -5000));
}
BENCHMARK(BM_WireAt500Wires)->Unit(benchmark::kMicrosecond);

void BM_PinNear5000Pins(benchmark::State& state) {
    CanvasGeometry g = node_grid(500);
    for (std::int32_t id = 1; id <= 500; ++id) {
        for (std::int32_t k = 0; k < 10; ++k)
            node_editor_report_pin(g, {id * 64 + 2 + k, id, 1, 0, 20.0f + 6.0f * static_cast<float>(k), k != 3});
    }
    for (auto _ : state) benchmark::DoNotOptimize(node_editor_pin_near(g, 1100, 700, 10));
    state.counters["pins"] = static_cast<double>(g.pin_points.size());
}
BENCHMARK(BM_PinNear5000Pins)->Unit(benchmark::kMicrosecond);

// Adding a node from the palette to a 500-node graph, regeneration included; the history is
// emptied between runs so its depth stays the same.
void BM_AddNode500Nodes(benchmark::State& state) {
    BenchPort port;
    port.code = script_with_nodes(500);
    GraphSession session;
    load_script_into_graph(port, session, true);
    const std::vector<NodeRow> base = session.node_rows.rows();
    const std::vector<WireRow> base_wires = session.wire_rows.rows();
    const std::int32_t print = [] {
        const auto items = palette_items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].entry && items[i].entry->name == "print") return static_cast<std::int32_t>(i);
        return 0;
    }();
    for (auto _ : state) {
        node_editor_add_node(port, session, print, 100, 100);
        state.PauseTiming();
        session.node_rows.replace_all(base);
        session.wire_rows.replace_all(base_wires);
        session.history.undo.clear();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(base.size());
}
BENCHMARK(BM_AddNode500Nodes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
