// The Actions window as the program wires it, drawn on the display (run under xvfb-run with
// llvmpipe: xvfb-run -a build/bench/data_window_bench): More > "Actions" to the first frame, a
// date-time picker opening to its frame, the memory the window adds once shown, and Clear Cache
// over 2,000 files on the calling (UI) thread.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "app/shell/data_actions.h"
#include "app/shell/windows/main_window.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "ui_setup.h"
#include "window_bench.h"

namespace {

using namespace nv;
using bench::wait_frame;
namespace fs = std::filesystem;

// One Actions window built and shown until its first frame; null when it cannot be.
std::unique_ptr<QObject> shown_window(QQmlComponent& component) {
    std::unique_ptr<QObject> object(component.create());
    auto* w = qobject_cast<QQuickWindow*>(object.get());
    if (!w) return nullptr;
    w->resize(534, 450);
    w->show();
    if (!wait_frame(w)) return nullptr;
    return object;
}

// The memory one more Actions window adds once shown, in an engine of its own. The first one
// shown is not counted: it also brings up the renderer, its GL context and the font caches that
// every window of the program shares.
void BM_WindowMemory(benchmark::State& state) {
    double added = 0;
    QQmlEngine engine;
    ui::prepare_engine(engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Ui/data/DataWindow.qml")));
    const auto first = shown_window(component);
    if (!first) {
        state.SkipWithError("the window cannot be shown");
        return;
    }
    const double with_renderer = bench::rss_mb();
    for (auto _ : state) {
        const double before = bench::rss_mb();
        const auto second = shown_window(component);
        if (!second) {
            state.SkipWithError("the window cannot be shown");
            break;
        }
        added = bench::rss_mb() - before;
    }
    state.counters["rss_added_MB"] = added;
    state.counters["process_rss_after_first_window_MB"] = with_renderer;
}
BENCHMARK(BM_WindowMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

struct Program {
    QQmlEngine engine;
    std::unique_ptr<shell::WindowSet> set;
    shell::WiringPorts ports;

    Program() {
        set = bench::load_windows(engine);
        auto files = std::make_shared<project::ProjectFiles>();
        files->cuelist = std::make_shared<project::SharedCuelist>();
        ports.project_files = files;
        shell::wire_open_entries(*set, ports);
    }
    QQuickWindow* window() const { return set->window(shell::WindowId::Data); }
};

Program& program() {
    static Program* p = new Program;
    return *p;
}

// More > "Actions" on the hidden window: the preset of the range, the size, the show, the frame.
void BM_OpenActionsFirstFrame(benchmark::State& state) {
    auto& p = program();
    QQuickWindow* w = p.window();
    QObject* main = p.set->window(shell::WindowId::Main);
    for (auto _ : state) {
        QMetaObject::invokeMethod(main, "open_actions");
        if (!wait_frame(w)) {
            state.SkipWithError("no frame within a second");
            break;
        }
        state.PauseTiming();
        w->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenActionsFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// A click on the Start field: a fresh picker built and shown until the frame that draws it.
void BM_PickerOpen(benchmark::State& state) {
    auto& p = program();
    QQuickWindow* w = p.window();
    QMetaObject::invokeMethod(p.set->window(shell::WindowId::Main), "open_actions");
    wait_frame(w);
    auto* field = w->findChild<QQuickItem*>(QStringLiteral("start_field"));
    if (!field) {
        state.SkipWithError("no start field");
        return;
    }
    for (auto _ : state) {
        QMetaObject::invokeMethod(field, "show_picker");
        w->requestUpdate();
        if (!wait_frame(w)) {
            state.SkipWithError("no frame within a second");
            break;
        }
        state.PauseTiming();
        if (auto* picker = field->property("picker").value<QObject*>()) QMetaObject::invokeMethod(picker, "close");
        QCoreApplication::processEvents();
        wait_frame(w);
        state.ResumeTiming();
    }
    w->hide();
}
BENCHMARK(BM_PickerOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

// "Yes" to Clear Cache with 2,000 cached files (waveforms, beatgrids, cue files) in the folder.
void BM_ClearCache2000Files(benchmark::State& state) {
    const fs::path config = fs::temp_directory_path() / ("nv_clear_cache_bench_" + std::to_string(::getpid()));
    shell::DataActionPorts ports{{}, {}, config, {}};
    const char* const kinds[] = {".rwf", ".bg", ".cues"};
    for (auto _ : state) {
        state.PauseTiming();
        fs::create_directories(config / "cache");
        for (int i = 0; i < 2000; ++i) {
            char name[48];
            std::snprintf(name, sizeof name, "%032x%s", i, kinds[i % 3]);
            std::ofstream(config / "cache" / name) << "cached";
        }
        state.ResumeTiming();
        shell::clear_cache(ports);
    }
    state.counters["left"] = static_cast<double>(std::distance(fs::directory_iterator(config / "cache"), {}));
    fs::remove_all(config);
}
BENCHMARK(BM_ClearCache2000Files)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv, false); }
