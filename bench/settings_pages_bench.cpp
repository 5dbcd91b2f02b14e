// The Settings window's pages, wired as the program wires it: the "Look/Feel" tab's click to the
// page's first frame, the H slider moved 60 times a second (UI-thread time per move: form write,
// swatch, bindings and frame; p99 as a counter), "HSV" on and off (picker built and dropped), and
// the resident memory the page adds over the empty shell. Offscreen unless QT_QPA_PLATFORM says
// otherwise (the figures are meant for xvfb-run).
#include <benchmark/benchmark.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <vector>

#include "frame_stats.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "settings_bench_program.h"

namespace {

using namespace nv;
using Clock = std::chrono::steady_clock;

bench::SettingsProgram& program() {
    static auto* p = [] {
        auto* made = new bench::SettingsProgram({{"lo", 0x7F000001, 0, 0, true, true}},
                                                [](shell::SettingsWindowSources& s) {
                                                    s.links.settings->value.waveform_shader = 5;
                                                });
        made->open();
        return made;
    }();
    return *p;
}

// Resident memory with the page shown (picker included) over the empty shell's unbuilt page; run
// first, so the first iteration builds the page for the first time.
void BM_LookFeelPageMemory(benchmark::State& state) {
    auto& p = program();
    double first = -1, added = 0;
    for (auto _ : state) {
        p.click("tab_0");
        p.frame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        p.engine.collectGarbage();
        p.frame();
        const double before = bench::rss_mb();
        p.click("tab_8");
        p.frame();
        added = bench::rss_mb() - before;
        if (first < 0) first = added;
    }
    state.counters["first_page_mb"] = first;
    state.counters["page_mb"] = added;
}
BENCHMARK(BM_LookFeelPageMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LookFeelTabToFirstFrame(benchmark::State& state) {
    auto& p = program();
    for (auto _ : state) {
        state.PauseTiming();
        p.click("tab_0");
        p.frame();
        state.ResumeTiming();
        p.click("tab_8");
        if (!p.frame()) {
            state.SkipWithError("no frame within a second");
            break;
        }
    }
}
BENCHMARK(BM_LookFeelTabToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

// One move a 60th of a second; p99_ms is the UI thread's time for a move up to its frame.
void BM_HueDragAt60(benchmark::State& state) {
    auto& p = program();
    p.click("tab_8");
    p.frame();
    QObject* slider = p.item("slider_H");
    if (!slider) {
        state.SkipWithError("no H slider");
        return;
    }
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu_start = bench::thread_cpu_ms();
        slider->setProperty("value", (++n % 100) / 100.0);
        QCoreApplication::processEvents();
        if (!p.frame()) {
            state.SkipWithError("no frame within a second");
            break;
        }
        const auto took = Clock::now() - start;
        ms.push_back(bench::thread_cpu_ms() - cpu_start);
        state.PauseTiming();
        QThread::usleep(std::max<long>(0, 16667 - long(std::chrono::duration_cast<std::chrono::microseconds>(took).count())));
        state.ResumeTiming();
    }
    state.counters["p99_ms"] = bench::percentile(ms, 0.99);
}
BENCHMARK(BM_HueDragAt60)->Unit(benchmark::kMillisecond)->Iterations(300);

// "HSV" chosen and left: the picker built and dropped, each to its frame.
void BM_HsvOnOff(benchmark::State& state) {
    auto& p = program();
    p.click("tab_8");
    p.frame();
    QObject* shell = p.shell();
    int i = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(shell, "write_field", Q_ARG(QVariant, QStringLiteral("waveform_shader")),
                                  Q_ARG(QVariant, (i++ % 2) ? 5 : 0));
        if (!p.frame()) {
            state.SkipWithError("no frame within a second");
            break;
        }
    }
}
BENCHMARK(BM_HsvOnOff)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
