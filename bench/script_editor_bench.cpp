// The Script Editor window offscreen, wired as the program wires it over a real script engine:
// a keystroke in a 30 KB global script (the check, the duplicate search, the colouring and the
// frame after it; p99 of the UI thread), opening the window on that script until its first frame,
// 100,000 console lines printed within a second on another thread (the UI thread's share and the
// console updates per frame), and the memory that 200 console lines of 4 KB add.
// Before Qt, whose "emit" keyword macro would rename the console slot's member.
#include "scripting/script_engine.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <thread>
#include <vector>

#include "app/script_editor_engine.h"
#include "app/shell/qml_script_editor_port.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "script_editor_program.h"
#include "window_bench.h"

namespace {

using namespace nv;
using bench::wait_frame;

// About 30 KB of Lua: event functions and helpers with strings, numbers and comments.
std::string thirty_kb_script() {
    std::string s = "-- Show control for the night\nfunction onBeat(deck, beat, bpm)\n    print(beat)\nend\n";
    for (int i = 0; s.size() < 30'000; ++i)
        s += "local function cue_" + std::to_string(i) + "(deck, value)\n    -- sends cue " + std::to_string(i) +
             "\n    if value > " + std::to_string(i % 128) + " then\n        sendOSC(\"/show/cue/" +
             std::to_string(i) + "\", value * 2.5, \"go\")\n    end\nend\n";
    return s;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Program : bench::ScriptEditorProgram {
    std::string script = thirty_kb_script();

    Program() : ScriptEditorProgram("nv_script_editor_bench") { store_global_script(script); }
    QQuickItem* input() const { return window()->findChild<QQuickItem*>("code_input"); }
    void open() {
        shell::open_global_script(*editor);
        wait_frame(window());
    }
};

Program& program() {
    static Program* p = new Program;
    return *p;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// One typed character in the middle of the script: the window's edit rule (check, duplicates,
// colouring) and the frame that shows it.
void BM_KeystrokeIn30KbScript(benchmark::State& state) {
    auto& p = program();
    p.open();
    QQuickItem* input = p.input();
    const int middle = static_cast<int>(p.script.size() / 2);
    std::vector<double> ms, edit_ms;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        QMetaObject::invokeMethod(input, "insert", Q_ARG(int, middle), Q_ARG(QString, QStringLiteral(" ")));
        edit_ms.push_back(static_cast<double>(t.nsecsElapsed()) * 1e-6);
        p.window()->requestUpdate();
        wait_frame(p.window());
        const double elapsed = static_cast<double>(t.nsecsElapsed()) * 1e-6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed * 1e-3);
    }
    state.counters["p99_ms"] = percentile(ms, 0.99);
    // The edit rule alone: the check, the duplicate search and the colouring, before the frame.
    state.counters["edit_p99_ms"] = percentile(edit_ms, 0.99);
    state.counters["script_bytes"] = static_cast<double>(p.script.size());
    p.window()->hide();
}
BENCHMARK(BM_KeystrokeIn30KbScript)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The keystroke's parts without the window: the check with the duplicate search, and the
// colour runs.
void BM_KeystrokeParts(benchmark::State& state) {
    auto& p = program();
    app::ScriptEditorEngine engine(p.scripts);
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(node_editor::check_script(engine, p.script, -1));
        else
            benchmark::DoNotOptimize(shell::colour_runs(p.script, node_editor::lua_highlight_spans(p.script)));
    }
}
BENCHMARK(BM_KeystrokeParts)->Arg(0)->Arg(1)->ArgNames({"colours"})->Unit(benchmark::kMillisecond);

// Opening the hidden window on the stored 30 KB script until its first frame.
void BM_OpenFirstFrame(benchmark::State& state) {
    auto& p = program();
    for (auto _ : state) {
        shell::open_global_script(*p.editor);
        if (!wait_frame(p.window())) {
            state.SkipWithError("no frame within a second");
            break;
        }
        state.PauseTiming();
        p.window()->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// 100,000 lines printed within a second on another thread while the window is shown: the UI
// thread's CPU share over that second and the console updates per drawn frame.
void BM_ConsoleFlood(benchmark::State& state) {
    auto& p = program();
    p.open();
    QQuickWindow* w = p.window();
    for (auto _ : state) {
        QSignalSpy updates(w, SIGNAL(console_textChanged()));
        QSignalSpy frames(w, &QQuickWindow::frameSwapped);
        QTimer redraw;  // the display's refresh
        QObject::connect(&redraw, &QTimer::timeout, w, [w] { w->requestUpdate(); });
        redraw.start(16);
        std::thread printer([console = p.editor->console] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 100'000; ++i) {
                console->append("line " + std::to_string(i) + " of the flood");
                if (i % 1000 == 999) std::this_thread::sleep_until(start + std::chrono::milliseconds(i / 100));
            }
        });
        const double cpu0 = thread_cpu_seconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(1100, &loop, &QEventLoop::quit);
        loop.exec();
        printer.join();
        QCoreApplication::processEvents();
        const double share = (thread_cpu_seconds() - cpu0) / (static_cast<double>(wall.nsecsElapsed()) * 1e-9);
        state.counters["ui_cpu_share_pct"] = share * 100.0;
        state.counters["console_updates"] = updates.count();
        state.counters["frames"] = frames.count();
        state.counters["updates_per_frame"] =
            frames.count() ? static_cast<double>(updates.count()) / frames.count() : 0.0;
    }
    // The same second with nothing printed, for comparison.
    {
        QTimer redraw;
        QObject::connect(&redraw, &QTimer::timeout, w, [w] { w->requestUpdate(); });
        redraw.start(16);
        const double cpu0 = thread_cpu_seconds();
        QEventLoop loop;
        QTimer::singleShot(1100, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["idle_cpu_share_pct"] = (thread_cpu_seconds() - cpu0) / 1.1 * 100.0;
    }
    w->hide();
}
BENCHMARK(BM_ConsoleFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

// What 200 console lines of 4 KB add to the process over the shown, empty window.
void BM_ConsoleMemory(benchmark::State& state) {
    auto& p = program();
    p.open();
    QQuickWindow* w = p.window();
    w->setProperty("console_text", QString());
    wait_frame(w);
    const double before = bench::rss_mb();
    for (auto _ : state) {
        std::string word = "words ";
        std::string line;
        while (line.size() + word.size() <= shell::kConsoleLineBytes) line += word;
        for (int i = 0; i < 200; ++i) p.editor->console->append(line);
        QCoreApplication::processEvents();
        w->requestUpdate();
        wait_frame(w);
    }
    state.counters["added_mb"] = bench::rss_mb() - before;
    state.counters["console_chars"] = w->property("console_text").toString().size();
    w->hide();
}
BENCHMARK(BM_ConsoleMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
