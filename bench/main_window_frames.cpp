// The main window with six simulated decks written at 60 Hz (timecode, beat, tempo, play position,
// overview and cell-sized waveform pictures), on a real X server (run under xvfb-run; llvmpipe).
// Reports per arrangement the p99 interval between frames, the UI thread's p99 busy time per frame
// (the row writes plus frame start to swap) and the CPU used in cores; the window's memory over
// an empty window and its growth over a long run; and the time a Tab takes from the key press to
// the first complete frame of the other arrangement (every shown deck with its waveform), six
// decks in the stack.
// The Live30 cases run the window as the program does with no waveform data loaded: the playing
// decks written at 30 Hz without pictures, deck 1 live, on air, the refresh clock handed over, and
// the program's renderer views in the waveform cells, given each deck's position at every write.
// They add frames and deck changes per second: frames per change is the figure that the machine's
// load does not move (bench/program_cpu.py takes the same figure from the running program).
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/main_window_frames
// NV_FRAMES_SECONDS (default 10) and NV_MEMORY_SECONDS (default 300; 30 for Live30) set the run
// lengths.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "controller/app_bridge.h"
#include "frame_stats.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "six_decks.h"
#include "ui_setup.h"
#include "waveform/quick/waveform_bank.h"
#include "waveform/quick/waveform_view.h"

namespace {

using nv::bench::percentile;
using nv::bench::rss_mb;
using nv::bench::settle;

using Clock = std::chrono::steady_clock;

double env_seconds(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && std::atof(v) > 0 ? std::atof(v) : fallback;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// How the decks are fed: writes per second, whether each write hands over waveform pictures, and
// whether the window runs as in the program (renderer views over an empty cache, deck 1 live,
// `deck_count` decks shown).
struct Feed {
    int rate_hz = 60;
    bool pictures = true;
    bool program = false;
    int deck_count = 6;
};
constexpr Feed kPictures60{60, true};
constexpr Feed kLive30{30, false, true, 6};
constexpr Feed kLive30Four{30, false, true, 4};

// The six decks on a bridge, with their pictures drawn for the waveform size a window uses.
struct Decks {
    nv::controller::AppBridge bridge;
    std::unique_ptr<nv::tools::SixDecks> decks;
    // The program's renderer bank over a cache without waveform data, when the feed asks for it.
    QTemporaryDir cache;
    std::unique_ptr<nv::waveform::quick::WaveformBank> views;

    explicit Decks(Feed feed = kPictures60) {
        QQmlEngine::setObjectOwnership(&bridge, QQmlEngine::CppOwnership);
        decks = std::make_unique<nv::tools::SixDecks>(bridge);
        bridge.set_deck_count(feed.deck_count);
        bridge.set_live(true);
        if (feed.program) {
            bridge.set_live_deck(1);
            const auto dir = std::filesystem::path(cache.path().toStdString());
            views = std::make_unique<nv::waveform::quick::WaveformBank>(
                nv::waveform::WaveformRenderers([dir] { return std::optional(dir); }));
            QQmlEngine::setObjectOwnership(views.get(), QQmlEngine::CppOwnership);
        }
    }

    // One write of the feed at `seconds`; the renderers take the decks' positions as the
    // program's refresh hands them over.
    void advance(double seconds, const Feed& feed, QSize waveform) {
        decks->advance(seconds, feed.pictures, waveform);
        if (!views) return;
        for (std::size_t i = 0; i < 6; ++i) views->bank().set_position(i, decks->position(i));
        views->requestRedraw();
    }
};

QSize waveform_size(int window_width) { return {std::max(1, window_width / 2 - 40), 120}; }

// One main window showing the decks at a size and arrangement.
struct Window {
    Decks& data;
    QQmlApplicationEngine qml;
    QQuickWindow* window = nullptr;

    Window(Decks& decks, int width, int height, bool stacked) : data(decks) {
        nv::ui::prepare_engine(qml);
        QVariantMap initial{{QStringLiteral("bridge"), QVariant::fromValue(&data.bridge)},
                            {QStringLiteral("stacked_layout"), stacked}};
        if (data.views) initial.insert(QStringLiteral("waveform_bank"), QVariant::fromValue(data.views.get()));
        qml.setInitialProperties(initial);
        qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Ui/main/MainWindow.qml")));
        if (!qml.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(qml.rootObjects().constFirst());
        if (!window) return;
        window->resize(width, height);
        window->show();
        settle(1500);
    }
};

struct FrameFigures {
    double interval_p99_ms = 0, busy_p99_ms = 0, cores = 0, frames = 0;
    nv::bench::Cadence cadence;
    double seconds = 0;
    // Writes that changed at least one deck, and decks changed summed over the writes.
    double changes = 0, deck_changes = 0;
};

// What a deck shows from the values the feed writes.
struct DeckFace {
    QString timecode;
    double progress = 0;
    int beat = 0;
    bool operator==(const DeckFace&) const = default;
};

std::array<DeckFace, 6> faces(nv::controller::AppBridge& bridge) {
    std::array<DeckFace, 6> out;
    for (int i = 0; i < 6; ++i)
        if (const auto* d = bridge.deck(i)) out[static_cast<std::size_t>(i)] = {d->timecode(), d->progress(), d->beat()};
    return out;
}

FrameFigures run_frames(Window& w, double seconds, Feed feed = kPictures60) {
    std::vector<double> intervals, busy;
    Clock::time_point frame_start{}, last_swap{};
    double pending_write_ms = 0;
    QObject::connect(
        w.window, &QQuickWindow::beforeFrameBegin, w.window, [&] { frame_start = Clock::now(); }, Qt::DirectConnection);
    QObject::connect(
        w.window, &QQuickWindow::frameSwapped, w.window,
        [&] {
            const auto now = Clock::now();
            if (last_swap != Clock::time_point{})
                intervals.push_back(std::chrono::duration<double, std::milli>(now - last_swap).count());
            last_swap = now;
            if (frame_start != Clock::time_point{})
                busy.push_back(std::chrono::duration<double, std::milli>(now - frame_start).count() + pending_write_ms);
            pending_write_ms = 0;
        },
        Qt::DirectConnection);

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1000 / feed.rate_hz);
    QElapsedTimer clock;
    clock.start();
    const QSize waveform = waveform_size(w.window->width());
    double changes = 0, deck_changes = 0;
    auto shown = faces(w.data.bridge);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto t0 = Clock::now();
        w.data.advance(static_cast<double>(clock.elapsed()) / 1000.0, feed, waveform);
        pending_write_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const auto now = faces(w.data.bridge);
        int changed = 0;
        for (std::size_t i = 0; i < now.size(); ++i) changed += now[i] == shown[i] ? 0 : 1;
        changes += changed > 0 ? 1 : 0;
        deck_changes += changed;
        shown = now;
    });
    const double cpu0 = cpu_seconds();
    tick.start();
    settle(static_cast<int>(seconds * 1000));
    tick.stop();
    const double cpu = cpu_seconds() - cpu0;
    QObject::disconnect(w.window, &QQuickWindow::beforeFrameBegin, w.window, nullptr);
    QObject::disconnect(w.window, &QQuickWindow::frameSwapped, w.window, nullptr);
    return {percentile(intervals, 0.99),
            percentile(busy, 0.99),
            cpu / seconds,
            static_cast<double>(intervals.size()),
            nv::bench::cadence(intervals, 1000.0 / w.window->screen()->refreshRate()),
            seconds,
            changes,
            deck_changes};
}

void frames(benchmark::State& state, int width, int height, bool stacked, Feed feed = kPictures60) {
    Decks decks(feed);
    Window w(decks, width, height, stacked);
    if (!w.window) {
        state.SkipWithError("the main window could not be created");
        return;
    }
    FrameFigures f;
    for (auto _ : state) {
        f = run_frames(w, env_seconds("NV_FRAMES_SECONDS", 10), feed);
        state.SetIterationTime(f.interval_p99_ms / 1000.0);
    }
    state.counters["frame_interval_p99_ms"] = f.interval_p99_ms;
    state.counters["ui_busy_p99_ms"] = f.busy_p99_ms;
    state.counters["cpu_cores"] = f.cores;
    state.counters["frames"] = f.frames;
    state.counters["frames_per_s"] = f.frames / f.seconds;
    state.counters["gap_mean_ms"] = f.cadence.mean_ms;
    state.counters["fast_percent"] = f.cadence.off_percent;
    state.counters["gaps_7ms_share"] = f.cadence.short_share;
    state.counters["changes_per_s"] = f.changes / f.seconds;
    state.counters["deck_changes_per_s"] = f.deck_changes / f.seconds;
    state.counters["frames_per_change"] = f.changes > 0 ? f.frames / f.changes : 0;
}

void BM_Frames_Grid_1200x900(benchmark::State& state) { frames(state, 1200, 900, false); }
void BM_Frames_Stacked_1920x1080(benchmark::State& state) { frames(state, 1920, 1080, true); }
void BM_Frames_Live30_Stacked_1920x1080(benchmark::State& state) { frames(state, 1920, 1080, true, kLive30); }
// As a user runs it: four decks in the grid of a 1200 x 900 window.
void BM_Frames_Live30_Grid4_1200x900(benchmark::State& state) { frames(state, 1200, 900, false, kLive30Four); }

void find_items(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
    if (item->objectName() == name) out.push_back(item);
    for (auto* child : item->childItems()) find_items(child, name, out);
}

// The arrangement is whole: `decks` deck cells, each with its panel's waveform picture.
bool complete(QQuickWindow* window, int decks) {
    std::vector<QQuickItem*> pictures;
    find_items(window->contentItem(), QStringLiteral("waveform_image"), pictures);
    int drawn = 0;
    for (auto* p : pictures)
        drawn += p->isVisible() && p->width() > 0 && !p->property("image").value<QImage>().isNull() ? 1 : 0;
    return drawn == decks;
}

// Tab from the key press to the first complete frame of the other arrangement: six decks shown in
// the stack, four in the grid, each panel with its waveform. Either way round, ten times each.
void BM_TabSwitch(benchmark::State& state) {
    Decks decks;
    Window w(decks, 1200, 900, false);
    if (!w.window) {
        state.SkipWithError("the main window could not be created");
        return;
    }
    decks.decks->advance(12.4, true, waveform_size(1200));
    settle(300);
    std::array<std::vector<double>, 2> first, whole;  // [0] to the stack, [1] back to the grid
    bool stacked = false, swapped = false, done = false;
    Clock::time_point t0{};
    QObject::connect(
        w.window, &QQuickWindow::frameSwapped, w.window,
        [&] {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            auto& to = stacked ? first[0] : first[1];
            if (!swapped) to.push_back(ms);
            swapped = true;
            if (!done && complete(w.window, stacked ? 6 : 4)) {
                (stacked ? whole[0] : whole[1]).push_back(ms);
                done = true;
            }
        },
        Qt::DirectConnection);
    for (auto _ : state) {
        stacked = !stacked;
        swapped = done = false;
        t0 = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        QGuiApplication::sendEvent(w.window, &press);
        QGuiApplication::sendEvent(w.window, &release);
        QElapsedTimer limit;
        limit.start();
        while (!done && limit.elapsed() < 2000) {
            w.window->update();
            QGuiApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        if (!done) {
            state.SkipWithError("no complete frame within 2 s of the switch");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        settle(100);
    }
    state.counters["tab_p50_ms"] = percentile(first[0], 0.5);
    state.counters["to_stack6_complete_p50_ms"] = percentile(whole[0], 0.5);
    state.counters["to_stack6_complete_max_ms"] = percentile(whole[0], 1.0);
    state.counters["to_grid_complete_p50_ms"] = percentile(whole[1], 0.5);
    state.counters["to_grid_complete_max_ms"] = percentile(whole[1], 1.0);
}

// Memory of the main window over an empty window and the decks' data (the pictures stand in for
// the renderer's), and its growth while the decks run.
void window_memory(benchmark::State& state, int width, int height, bool stacked, Feed feed, double run_seconds) {
    for (auto _ : state) {
        QQuickWindow blank;
        blank.resize(width, height);
        blank.show();
        Decks decks(feed);
        decks.advance(0, feed, waveform_size(width));
        settle(1000);
        const double empty = rss_mb();
        Window w(decks, width, height, stacked);
        if (!w.window) {
            state.SkipWithError("the main window could not be created");
            return;
        }
        const double seconds = env_seconds("NV_MEMORY_SECONDS", run_seconds);
        (void)run_frames(w, std::min(seconds, 10.0), feed);
        const double start = rss_mb();
        (void)run_frames(w, seconds, feed);
        const double end = rss_mb();
        state.SetIterationTime(seconds);
        state.counters["window_mb"] = start - empty;
        state.counters["growth_mb"] = end - start;
        state.counters["run_s"] = seconds;
    }
}

void BM_WindowMemory(benchmark::State& state) { window_memory(state, 1200, 900, false, kPictures60, 300); }
void BM_WindowMemory_Live30_Stacked_1920x1080(benchmark::State& state) {
    window_memory(state, 1920, 1080, true, kLive30, 30);
}

}  // namespace

// Memory first, before other windows have grown the heap.
BENCHMARK(BM_WindowMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WindowMemory_Live30_Stacked_1920x1080)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Frames_Grid_1200x900)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frames_Stacked_1920x1080)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frames_Live30_Stacked_1920x1080)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frames_Live30_Grid4_1200x900)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabSwitch)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    nv::ui::set_render_environment();  // as the program renders
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    nv::waveform::quick::register_qml_types();
    return nv::bench::run_qt_benchmarks(argc, argv, /*offscreen=*/false);
}
