// The pop-out deck windows and the Cue Window on a real X server (run under xvfb-run; llvmpipe),
// six simulated decks written at 60 Hz:
//   - six deck windows shown, three full panels (800 x 300) and three compact views (400 x 200):
//     the UI thread's p99 busy time per frame (row writes plus frame start to swap; target < 8 ms);
//   - the Cue Window with unchanged values: frames drawn in 5 s (target: none);
//   - the Cue Window in its flashing final count: busy time per frame (target < 1 ms);
//   - a deck window crossing 500 px: resize to the other view's first frame (target < 30 ms);
//   - memory per shown deck window (target < 25 MB).
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/deck_cue_windows_frames
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "controller/app_bridge.h"
#include "frame_stats.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "six_decks.h"
#include "ui_setup.h"

namespace {

using nv::bench::ms_since;
using nv::bench::percentile;
using nv::bench::rss_mb;
using nv::bench::settle;

using Clock = std::chrono::steady_clock;


// The windows of one run on one engine, all reading the simulated decks' bridge.
struct Windows {
    nv::controller::AppBridge bridge;
    std::unique_ptr<nv::tools::SixDecks> decks;
    QQmlApplicationEngine qml;
    std::vector<QQuickWindow*> shown;

    Windows() {
        QQmlEngine::setObjectOwnership(&bridge, QQmlEngine::CppOwnership);
        decks = std::make_unique<nv::tools::SixDecks>(bridge);
        bridge.set_deck_count(6);
        nv::ui::prepare_engine(qml);
    }
    QQuickWindow* open(const char* path, const QVariantMap& properties, QSize size) {
        qml.setInitialProperties(properties);
        qml.load(QUrl(QString::fromUtf8(path)));
        auto* w = qobject_cast<QQuickWindow*>(qml.rootObjects().constLast());
        if (!w) return nullptr;
        w->resize(size);
        w->show();
        shown.push_back(w);
        return w;
    }
    QQuickWindow* deck_window(int index, QSize size) {
        return open("qrc:/qt/qml/Nembra/Ui/deck_window/DeckWindow.qml",
                    {{"bridge", QVariant::fromValue(&bridge)}, {"deck_index", index}}, size);
    }
    QQuickWindow* cue_window() {
        return open("qrc:/qt/qml/Nembra/Ui/cue_window/CueWindow.qml", {{"bridge", QVariant::fromValue(&bridge)}},
                    {400, 400});
    }
};

// Busy time of each frame of these windows (frame start to swap), plus the row writes before it.
struct FrameWatch {
    std::vector<double> busy;
    std::vector<Clock::time_point> starts;
    double pending_write_ms = 0;
    int frames = 0;

    explicit FrameWatch(const std::vector<QQuickWindow*>& windows) : starts(windows.size()) {
        for (std::size_t i = 0; i < windows.size(); ++i) {
            QQuickWindow* w = windows[i];
            QObject::connect(
                w, &QQuickWindow::beforeFrameBegin, w, [this, i] { starts[i] = Clock::now(); }, Qt::DirectConnection);
            QObject::connect(
                w, &QQuickWindow::frameSwapped, w,
                [this, i] {
                    ++frames;
                    if (starts[i] == Clock::time_point{}) return;
                    busy.push_back(ms_since(starts[i]) + pending_write_ms);
                    pending_write_ms = 0;
                },
                Qt::DirectConnection);
        }
    }
};

void run_decks(Windows& w, FrameWatch& watch, double seconds) {
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(16);
    const auto start = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto t0 = Clock::now();
        w.decks->advance(ms_since(start) / 1000.0, true, {600, 120});
        watch.pending_write_ms += ms_since(t0);
    });
    tick.start();
    settle(static_cast<int>(seconds * 1000));
    tick.stop();
}

void BM_DeckWindowMemory(benchmark::State& state) {
    for (auto _ : state) {
        Windows w;
        settle(300);
        const double before = rss_mb();
        for (int i = 0; i < 6; ++i) w.deck_window(i, i < 3 ? QSize(800, 300) : QSize(400, 200));
        settle(1500);
        state.counters["mb_per_deck_window"] = (rss_mb() - before) / 6.0;
        state.SetIterationTime(1);
    }
}

void BM_SixDeckWindowsAt60Hz(benchmark::State& state) {
    Windows w;
    for (int i = 0; i < 6; ++i) w.deck_window(i, i < 3 ? QSize(800, 300) : QSize(400, 200));
    if (w.shown.size() != 6) {
        state.SkipWithError("the deck windows could not be built");
        return;
    }
    settle(1000);
    FrameWatch watch(w.shown);
    for (auto _ : state) {
        run_decks(w, watch, 5);
        state.SetIterationTime(percentile(watch.busy, 0.99) / 1000.0);
    }
    state.counters["ui_busy_p99_ms"] = percentile(watch.busy, 0.99);
    state.counters["frames"] = watch.frames;
}

void BM_CueWindowUnchanged(benchmark::State& state) {
    Windows w;
    w.bridge.set_cue_text(QStringLiteral("Drop"));
    w.bridge.set_cue_number(12);
    if (!w.cue_window()) {
        state.SkipWithError("the cue window could not be built");
        return;
    }
    settle(1000);
    FrameWatch watch(w.shown);
    for (auto _ : state) {
        settle(5000);
        state.SetIterationTime(5);
    }
    state.counters["frames_in_5s"] = watch.frames;
}

void BM_CueWindowFlashing(benchmark::State& state) {
    Windows w;
    QQuickWindow* c = w.cue_window();
    if (!c) {
        state.SkipWithError("the cue window could not be built");
        return;
    }
    w.bridge.set_cue_text(QStringLiteral("Drop"));
    w.bridge.set_cue_number(1);
    settle(500);
    FrameWatch watch(w.shown);
    for (auto _ : state) {
        settle(5000);
        state.SetIterationTime(percentile(watch.busy, 0.99) / 1000.0);
    }
    state.counters["busy_p99_ms"] = percentile(watch.busy, 0.99);
    state.counters["frames_in_5s"] = watch.frames;
}

// From the resize across 500 px to the first frame of the other view, both ways.
void BM_DeckWindowSwap(benchmark::State& state) {
    Windows w;
    QQuickWindow* d = w.deck_window(0, {800, 300});
    if (!d) {
        state.SkipWithError("the deck window could not be built");
        return;
    }
    settle(1000);
    std::vector<double> swaps;
    bool wide = true;
    for (auto _ : state) {
        wide = !wide;
        QEventLoop loop;
        const auto t0 = Clock::now();
        const auto c = QObject::connect(d, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        d->resize(wide ? 800 : 400, 300);
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(c);
        const double ms = ms_since(t0);
        swaps.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        settle(100);
    }
    state.counters["swap_p99_ms"] = percentile(swaps, 0.99);
}

}  // namespace

// Memory first, before other windows have grown the heap.
BENCHMARK(BM_DeckWindowMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SixDeckWindowsAt60Hz)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CueWindowUnchanged)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CueWindowFlashing)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeckWindowSwap)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    return nv::bench::run_qt_benchmarks(argc, argv, /*offscreen=*/false);
}
