// The MIDI Mapping and timecode overlay windows as the program loads them, drawn on the display
// (run under xvfb-run with llvmpipe: xvfb-run -a build/bench/midi_overlay_windows_bench): the MIDI
// window from show to its first frame (target: under 150 ms), its rebuild from 4 to 6 decks to the
// next frame (under 20 ms), and the overlay at 1920 x 540 with its digits changing every frame: the
// UI thread's time per frame, p99 (under 8 ms).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <vector>

#include "frame_stats.h"
#include "qt_bench_main.h"
#include "window_bench.h"

namespace {

using namespace nv;
using bench::wait_frame;

struct Windows {
    QQmlEngine engine;
    std::unique_ptr<shell::WindowSet> set = bench::load_windows(engine);
};

Windows& windows() {
    static Windows* w = new Windows();
    return *w;
}

void BM_MidiMappingOpenToFirstFrame(benchmark::State& state) {
    QQuickWindow* w = windows().set->window(shell::WindowId::MidiMapping);
    for (auto _ : state) {
        w->hide();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        w->show();
        if (!wait_frame(w)) {
            state.SkipWithError("the MIDI Mapping window drew no frame");
            break;
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) * 1e-9);
    }
}
BENCHMARK(BM_MidiMappingOpenToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MidiMappingDeckCount4To6(benchmark::State& state) {
    QQuickWindow* w = windows().set->window(shell::WindowId::MidiMapping);
    auto* bridge = windows().set->bridge(shell::WindowId::MidiMapping);
    w->show();
    wait_frame(w);
    for (auto _ : state) {
        bridge->set_deck_count(4);
        wait_frame(w);
        QElapsedTimer t;
        t.start();
        bridge->set_deck_count(6);
        if (!wait_frame(w)) {
            state.SkipWithError("no frame after the rebuild");
            break;
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) * 1e-9);
    }
}
BENCHMARK(BM_MidiMappingDeckCount4To6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The overlay's digits change, then the UI thread runs until the frame is swapped (the basic render
// loop renders on the UI thread, so this is its whole time for the frame).
void BM_OverlayFrame1920x540(benchmark::State& state) {
    QQuickWindow* w = windows().set->window(shell::WindowId::TimecodeOverlay);
    auto* bridge = windows().set->bridge(shell::WindowId::TimecodeOverlay);
    w->setProperty("show_resize_handles", true);
    w->resize(1920, 540);
    w->show();
    wait_frame(w);
    std::vector<double> ms;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        const QString text = QStringLiteral("00:%1:%2:%3")
                                 .arg(frame / 1800 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(frame / 30 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(frame % 30, 2, 10, QLatin1Char('0'));
        QElapsedTimer t;
        t.start();
        bridge->set_timecode_text(text);
        bridge->set_live(frame % 60 < 30);
        if (!wait_frame(w)) {
            state.SkipWithError("the overlay drew no frame");
            break;
        }
        ms.push_back(static_cast<double>(t.nsecsElapsed()) * 1e-6);
        state.SetIterationTime(ms.back() * 1e-3);
    }
    state.counters["p99_ms"] = bench::percentile(ms, 0.99);
    state.counters["p50_ms"] = bench::percentile(ms, 0.5);
}
BENCHMARK(BM_OverlayFrame1920x540)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) { return bench::run_qt_benchmarks(argc, argv, false); }
