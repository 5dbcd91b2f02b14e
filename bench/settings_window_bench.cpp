// The Settings window wired as the program wires it, over settings and two interfaces (no audio,
// MIDI or video-out hosts): opening to its first frame, a tab switch to its next frame, one form
// write with the change check that follows it, and, while Apply pulses, the UI thread's time per
// frame, the process's share of a core and the frames drawn while the window is hidden. Offscreen
// unless QT_QPA_PLATFORM says otherwise (the pulse figures are meant for xvfb-run).
#include <benchmark/benchmark.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>

#include "frame_stats.h"
#include "qt_bench_main.h"
#include "settings_bench_program.h"

namespace {

using namespace nv;
using Clock = std::chrono::steady_clock;
using bench::wait_frame;

bench::SettingsProgram& program() {
    static auto* p = new bench::SettingsProgram;
    return *p;
}

void BM_OpenToFirstFrame(benchmark::State& state) {
    auto& p = program();
    QQuickWindow* w = p.window();
    bench::time_opening(state, w, [&] {
        p.load();
        w->show();
    });
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// A click on a tab: the old page goes, the new one comes, then the next frame.
void BM_TabSwitch(benchmark::State& state) {
    auto& p = program();
    QQuickWindow* w = p.window();
    p.load();
    w->show();
    wait_frame(w);
    const char* tabs[] = {"tab_6", "tab_4", "tab_1", "tab_8", "tab_0"};
    int i = 0;
    for (auto _ : state) {
        p.click(tabs[i++ % 5]);
        w->requestUpdate();
        if (!wait_frame(w)) {
            state.SkipWithError("no frame within a second");
            break;
        }
    }
    w->hide();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMillisecond)->Iterations(50);

// One control's write of the whole form and the change check it causes.
void BM_FormWriteAndCheck(benchmark::State& state) {
    auto& p = program();
    p.load();
    QCoreApplication::processEvents();
    QObject* shell = p.shell();
    int n = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(shell, "write_field", Q_ARG(QVariant, QStringLiteral("port")),
                                  Q_ARG(QVariant, QString::number(4000 + (++n % 2))));
        QMetaObject::invokeMethod(shell, "check_form");
    }
    state.counters["modified"] = shell->property("modified").toBool() ? 1 : 0;
}
BENCHMARK(BM_FormWriteAndCheck)->Unit(benchmark::kMicrosecond);

// Apply pulsing for a few seconds, shown (UI time per frame, share of a core) and hidden (frames).
void BM_ApplyPulse(benchmark::State& state) {
    auto& p = program();
    QQuickWindow* w = p.window();
    const bool shown = state.range(0) != 0;
    p.load();
    QCoreApplication::processEvents();
    QMetaObject::invokeMethod(p.shell(), "write_field", Q_ARG(QVariant, QStringLiteral("port")),
                              Q_ARG(QVariant, QStringLiteral("4100")));
    if (shown) {
        w->show();
        wait_frame(w);
    }
    QCoreApplication::processEvents();
    std::vector<double> busy;
    Clock::time_point frame_start{};
    int frames = 0;
    QObject::connect(
        w, &QQuickWindow::beforeFrameBegin, w, [&] { frame_start = Clock::now(); }, Qt::DirectConnection);
    QObject::connect(
        w, &QQuickWindow::frameSwapped, w,
        [&] {
            ++frames;
            busy.push_back(std::chrono::duration<double, std::milli>(Clock::now() - frame_start).count());
        },
        Qt::DirectConnection);
    double cores = 0;
    for (auto _ : state) {
        const double cpu0 = bench::process_cpu_seconds();
        bench::settle(3000);
        cores = (bench::process_cpu_seconds() - cpu0) / 3.0;
    }
    QObject::disconnect(w, &QQuickWindow::beforeFrameBegin, w, nullptr);
    QObject::disconnect(w, &QQuickWindow::frameSwapped, w, nullptr);
    state.counters["modified"] = p.shell()->property("modified").toBool() ? 1 : 0;
    state.counters["frames"] = frames;
    state.counters["ui_per_frame_p99_ms"] = bench::percentile(busy, 0.99);
    state.counters["cpu_cores"] = cores;
    w->hide();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ApplyPulse)->Arg(1)->Arg(0)->ArgNames({"shown"})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
