// The Script Editor's Graph tab over a global script of about 500 nodes and 600 wires, wired as
// the program wires it: the click on "Graph" until its first frame (target under 600 ms; with the
// cards and wire strokes it built near the fitted view), one pan
// or zoom step on the UI thread (under 4 ms) with the frame p99 of a pan sweep (under 20 ms under
// Xvfb with llvmpipe), one drag step with 50 selected cards (under 8 ms), the memory the view adds
// (under 150 MB) and the wire refreshes one load's geometry reports cause (one); then the node
// search: one keystroke over the palette (the search, the list's refill and its rows, under 8 ms)
// and opening the popup until its first frame (under 50 ms).
//
// Frame figures need a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QSG_RENDER_LOOP=basic
//       build/bench/graph_view_bench
// Before Qt, whose "emit" keyword macro would rename the console slot's member.
#include "script_editor_program.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <ctime>
#include <vector>

#include "app/shell/script_editor_actions.h"
#include "controller/node_graph_bridge.h"
#include "frame_stats.h"
#include "node_editor/editing/libraries.h"
#include "node_editor/palette.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "window_bench.h"

namespace {

using namespace nv;
using bench::percentile;
using bench::wait_frame;

// Show-control handlers: each a branch on the beat with value expressions feeding its calls, so
// the graph has flow chains and value wires in about the proportion of a real script.
std::string block(int k) {
    const std::string n = std::to_string(k);
    return "function onBeat" + n + "(deck, beat, bpm)\n" +
           "    if beat % 4 == " + std::to_string(k % 4) + " then\n" +
           "        sendOSC(\"/light/" + n + "\", beat * 2 + 1)\n" +
           "    else\n" +
           "        sendMidiCC(1, " + std::to_string(k % 128) + ", bpm // 2)\n" +
           "    end\n" +
           "    print(\"cue " + n + "\")\n" +
           "    sendArtnet(0, " + std::to_string(k % 512) + ", 255)\n" +
           "end\n";
}

// 11 nodes and 12 wires each.
constexpr int BLOCKS = 46;

double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

std::string graph_script() {
    std::string s;
    for (int k = 0; k < BLOCKS; ++k) s += block(k);
    return s;
}

struct GraphProgram : bench::ScriptEditorProgram {
    // What the first Graph tab added to the process.
    double view_mb = 0;

    GraphProgram() : ScriptEditorProgram(graph_script()) {
        window()->resize(1280, 800);
        store_and_open();
        show_code();
        bench::settle(300);
        const double code_only = bench::rss_mb();
        show_graph();
        bench::settle(300);
        view_mb = bench::rss_mb() - code_only;
        show_code();
    }
    controller::NodeGraphBridge* bridge() const {
        return qobject_cast<controller::NodeGraphBridge*>(window()->property("graph_bridge").value<QObject*>());
    }
    QQuickItem* view() const { return window()->findChild<QQuickItem*>("node_graph_view"); }
    int node_count() const { return static_cast<QAbstractItemModel*>(bridge()->node_model())->rowCount(); }
    // Cards near the view build their bodies and pins, wires near it their strokes.
    int built(const char* part) const {
        int n = 0;
        std::vector<QQuickItem*> walk{view()};
        while (!walk.empty()) {
            QQuickItem* item = walk.back();
            walk.pop_back();
            if (item->objectName() == QLatin1String(part)) n += item->property("active").toBool() ? 1 : 0;
            for (QQuickItem* child : item->childItems()) walk.push_back(child);
        }
        return n;
    }
    int wire_count() const { return static_cast<QAbstractItemModel*>(bridge()->wire_model())->rowCount(); }
    void store_and_open() {
        store_global_script(script);
        // A shown window is only raised: hidden, it opens on the stored text.
        window()->hide();
        QCoreApplication::processEvents();
        shell::open_global_script(*editor);
        wait_frame(window());
    }
    void click_tab(const char* name) {
        auto* tab = window()->findChild<QObject*>(name);
        QMetaObject::invokeMethod(tab, "clicked");
    }
    void show_graph() {
        click_tab("graph_tab");
        wait_frame(window());
    }
    void show_code() {
        click_tab("code_tab");
        wait_frame(window());
    }
    // The view's pan and zoom, as the wheel and the pointer set them.
    void set_view(double zoom, double x, double y) {
        window()->setProperty("graph_zoom", zoom);
        window()->setProperty("graph_pan_x", x);
        window()->setProperty("graph_pan_y", y);
    }
};

GraphProgram& program() {
    static GraphProgram* p = new GraphProgram;
    return *p;
}

void BM_GraphTabClickToFirstFrame(benchmark::State& state) {
    auto& p = program();
    QElapsedTimer t;
    std::vector<double> ms;
    for (auto _ : state) {
        t.start();
        p.show_graph();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) * 1e-6);
        state.SetIterationTime(ms.back() * 1e-3);
        state.PauseTiming();
        p.show_code();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["nodes"] = p.node_count();
    state.counters["wires"] = p.wire_count();
    p.show_graph();
    state.counters["built_cards"] = p.built("card_content");
    state.counters["built_wires"] = p.built("wire_stroke");
    p.show_code();
}
BENCHMARK(BM_GraphTabClickToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// What the first Graph tab added to the process, over the window with its Code tab.
void BM_GraphViewMemory(benchmark::State& state) {
    auto& p = program();
    for (auto _ : state) benchmark::DoNotOptimize(p.view_mb);
    state.counters["view_mb"] = p.view_mb;
    state.counters["nodes"] = p.node_count();
}
BENCHMARK(BM_GraphViewMemory)->Iterations(1);

// One load's geometry reports (every card and pin telling where it is) make the wires ask for
// their paths again once, not once per report.
void BM_WireRefreshesPerLoad(benchmark::State& state) {
    auto& p = program();
    p.show_graph();
    double refreshes = 0;
    for (auto _ : state) {
        const int before = p.view()->property("view_revision").toInt();
        p.show_code();
        p.show_graph();
        bench::settle(50);
        refreshes = p.view()->property("view_revision").toInt() - before;
    }
    state.counters["wire_refreshes"] = refreshes;
}
BENCHMARK(BM_WireRefreshesPerLoad)->Iterations(3)->Unit(benchmark::kMillisecond);

// A pan (range 0) or a zoom step (range 1): the step on the UI thread, then its frame.
void BM_PanZoomStep(benchmark::State& state) {
    auto& p = program();
    p.show_graph();
    p.set_view(1, 0, 0);
    wait_frame(p.window());
    std::vector<double> step_ms, frame_ms;
    int i = 0;
    for (auto _ : state) {
        const double cpu = thread_ms();
        const auto wall = std::chrono::steady_clock::now();
        if (state.range(0) == 0)
            p.set_view(1, -8.0 * (i % 100), -3.0 * (i % 100));
        else
            p.set_view(i % 2 ? 1.24 : 1.0, 0, 0);
        ++i;
        step_ms.push_back(thread_ms() - cpu);
        p.window()->requestUpdate();
        wait_frame(p.window());
        frame_ms.push_back(bench::ms_since(wall));
        state.SetIterationTime(frame_ms.back() * 1e-3);
    }
    state.counters["step_p50_ms"] = percentile(step_ms, 0.5);
    state.counters["step_p99_ms"] = percentile(step_ms, 0.99);
    state.counters["frame_p50_ms"] = percentile(frame_ms, 0.5);
    state.counters["frame_p99_ms"] = percentile(frame_ms, 0.99);
}
BENCHMARK(BM_PanZoomStep)->Arg(0)->Arg(1)->ArgNames({"zoom"})->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// Where a pan frame's time goes: the same sweep with the wires (range 1) or the cards (range 2)
// hidden, or with nothing inside a card clipped (range 3).
void BM_PanFrameWithout(benchmark::State& state) {
    auto& p = program();
    p.show_graph();
    const QString hidden = state.range(0) == 1 ? QStringLiteral("wire_") : QStringLiteral("node_card_");
    std::vector<QQuickItem*> items;
    std::vector<QQuickItem*> walk{p.view()};
    while (!walk.empty()) {
        QQuickItem* item = walk.back();
        walk.pop_back();
        if (item->objectName().startsWith(hidden)) items.push_back(item);
        for (QQuickItem* child : item->childItems()) walk.push_back(child);
    }
    std::vector<QQuickItem*> clipped;
    if (state.range(0) == 3) {
        for (QQuickItem* card : items) {
            std::vector<QQuickItem*> inside{card};
            while (!inside.empty()) {
                QQuickItem* item = inside.back();
                inside.pop_back();
                if (item->clip()) clipped.push_back(item);
                for (QQuickItem* child : item->childItems()) inside.push_back(child);
            }
        }
        items.clear();
    }
    for (QQuickItem* item : clipped) item->setClip(false);
    for (QQuickItem* item : items) item->setVisible(false);
    std::vector<double> frame_ms;
    int i = 0;
    for (auto _ : state) {
        const auto wall = std::chrono::steady_clock::now();
        p.set_view(1, -8.0 * (i % 100), -3.0 * (i % 100));
        ++i;
        p.window()->requestUpdate();
        wait_frame(p.window());
        frame_ms.push_back(bench::ms_since(wall));
        state.SetIterationTime(frame_ms.back() * 1e-3);
    }
    for (QQuickItem* item : items) item->setVisible(true);
    for (QQuickItem* item : clipped) item->setClip(true);
    state.counters["hidden"] = static_cast<double>(items.size());
    state.counters["unclipped"] = static_cast<double>(clipped.size());
    state.counters["frame_p50_ms"] = percentile(frame_ms, 0.5);
    state.counters["frame_p99_ms"] = percentile(frame_ms, 0.99);
}
BENCHMARK(BM_PanFrameWithout)->Arg(1)->Arg(2)->Arg(3)->ArgNames({"part"})->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// A drag step of one card that carries 49 more selected cards along.
void BM_DragStep50Selected(benchmark::State& state) {
    auto& p = program();
    p.show_graph();
    p.set_view(1, 0, 0);
    auto* bridge = p.bridge();
    auto* nodes = static_cast<QAbstractItemModel*>(bridge->node_model());
    bridge->band_selected(0, 0, 0, 0, false);
    int first = 0;
    for (int r = 0; r < 50 && r < nodes->rowCount(); ++r) {
        const int id = nodes->data(nodes->index(r, 0), controller::NodeRowModel::NodeId).toInt();
        if (r == 0) first = id;
        bridge->node_clicked(id, true);
    }
    QMetaObject::invokeMethod(p.view(), "begin_node_drag", Q_ARG(QVariant, first));
    std::vector<double> step_ms, frame_ms;
    int i = 0;
    for (auto _ : state) {
        const double cpu = thread_ms();
        const auto wall = std::chrono::steady_clock::now();
        ++i;
        QMetaObject::invokeMethod(p.view(), "move_node_drag", Q_ARG(QVariant, 2.0 * (i % 50)),
                                  Q_ARG(QVariant, 1.0 * (i % 50)));
        step_ms.push_back(thread_ms() - cpu);
        p.window()->requestUpdate();
        wait_frame(p.window());
        frame_ms.push_back(bench::ms_since(wall));
        state.SetIterationTime(frame_ms.back() * 1e-3);
    }
    QMetaObject::invokeMethod(p.view(), "cancel_node_drag");
    int selected = 0;
    for (int r = 0; r < nodes->rowCount(); ++r)
        selected += nodes->data(nodes->index(r, 0), controller::NodeRowModel::Selected).toBool() ? 1 : 0;
    state.counters["selected"] = selected;
    state.counters["step_p50_ms"] = percentile(step_ms, 0.5);
    state.counters["step_p99_ms"] = percentile(step_ms, 0.99);
    state.counters["frame_p50_ms"] = percentile(frame_ms, 0.5);
    state.counters["frame_p99_ms"] = percentile(frame_ms, 0.99);
}
BENCHMARK(BM_DragStep50Selected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

QObject* open_search(GraphProgram& p) {
    QMetaObject::invokeMethod(p.view(), "open_node_search", Q_ARG(QVariant, 200.0), Q_ARG(QVariant, 100.0));
    return p.view()->property("search_popup").value<QObject*>();
}

void close_search(GraphProgram& p) {
    if (QObject* popup = p.view()->property("search_popup").value<QObject*>())
        QMetaObject::invokeMethod(popup, "close");
    // A closed popup destroys itself later; the program's event loop would do it by now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Opening "Search nodes…" over the 500-node graph until its first frame.
void BM_SearchPopupOpenToFirstFrame(benchmark::State& state) {
    auto& p = program();
    p.show_graph();
    std::vector<double> open_ms, frame_ms;
    for (auto _ : state) {
        const double cpu = thread_ms();
        const auto wall = std::chrono::steady_clock::now();
        if (!open_search(p)) {
            state.SkipWithError("no popup");
            break;
        }
        open_ms.push_back(thread_ms() - cpu);
        wait_frame(p.window());
        frame_ms.push_back(bench::ms_since(wall));
        state.SetIterationTime(frame_ms.back() * 1e-3);
        state.PauseTiming();
        close_search(p);
        wait_frame(p.window());
        state.ResumeTiming();
    }
    state.counters["open_p50_ms"] = percentile(open_ms, 0.5);
    state.counters["frame_p50_ms"] = percentile(frame_ms, 0.5);
    state.counters["frame_p99_ms"] = percentile(frame_ms, 0.99);
    state.counters["items"] = static_cast<double>(node_editor::palette_items().size());
}
BENCHMARK(BM_SearchPopupOpenToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Typing "osc" and deleting it again, one keystroke at a time: the search over the palette, the
// list's refill and its rows (the keystroke), then the frame that shows them.
void BM_SearchKeystroke(benchmark::State& state) {
    auto& p = program();
    p.show_graph();
    open_search(p);
    wait_frame(p.window());
    const QString typed[] = {"o", "os", "osc", "os", "o", ""};
    std::vector<double> key_ms, frame_ms;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = thread_ms();
        p.bridge()->search_changed(typed[i++ % 6]);
        key_ms.push_back(thread_ms() - cpu);
        p.window()->requestUpdate();
        wait_frame(p.window());
        frame_ms.push_back(bench::ms_since(wall));
        state.SetIterationTime(key_ms.back() * 1e-3);
    }
    close_search(p);
    state.counters["key_p50_ms"] = percentile(key_ms, 0.5);
    state.counters["key_p99_ms"] = percentile(key_ms, 0.99);
    state.counters["frame_p50_ms"] = percentile(frame_ms, 0.5);
    state.counters["frame_p99_ms"] = percentile(frame_ms, 0.99);
    state.counters["items"] = static_cast<double>(node_editor::palette_items().size());
}
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
