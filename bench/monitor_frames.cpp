// The Monitor window on a real X server (run under xvfb-run; llvmpipe) as the program runs it, at
// 1920 x 1080: six simulated decks written at 30 Hz as the refresh writes them (positions, beats,
// timecodes, clock), each deck's renderer in the window's bank with a track's waveform loaded and
// given the deck's position at every write, without and with glow:
//   - frame interval p99 (target < 20 ms), the UI thread's busy time per frame p99 (row writes
//     plus frame start to swap; target < 8 ms) and the process's CPU in cores (target <= 1);
//   - show to the first frame (target < 250 ms);
//   - 4 -> 6 decks: the change to the first frame with six cards (target < 80 ms);
//   - memory over an empty window after a minute of play (target < 80 MB) and its growth over the
//     last 55 s of it (flat).
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/monitor_frames
// NEMBRA_RENDERER=software|gpu forces a road (else the renderer's name chooses, as in the program).
// The windows draw as in the program (basic render loop, no depth or stencil buffer).
// Beside the interval, the 30 Hz case reports what a feed of that rate needs: ticks whose values
// were written over by the next tick before any frame showed them (changes_missed, target 0), the
// time from a tick's writes to the frame that shows them (tick_to_frame_p99_ms), and the p99 of the
// scene graph's sync, where on the software road the waveform views raster (sync_p99_ms), and the
// p99 of a tick's writes with the bindings they set off (row_writes_p99_ms).
//   --markup=FILE   every case loads that MonitorWindow.qml instead (an earlier one, for A/B);
//   --without-views the window gets no renderer bank: the cards without their waveform views,
//                   to tell their drawing from the rest of the window's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QEventLoop>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/waveform/fixtures.h"

#include "controller/app_bridge.h"
#include "frame_stats.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "six_decks.h"
#include "ui_setup.h"
#include "waveform/quick/waveform_bank.h"
#include "waveform/quick/waveform_view.h"

namespace {

using nv::bench::ms_since;
using nv::bench::percentile;
using nv::bench::rss_mb;
using nv::bench::settle;

using Clock = std::chrono::steady_clock;

// From the command line (main).
QString g_markup;
bool g_without_views = false;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// Deck d's track key: 32 hex digits.
std::string track_key(std::size_t d) { return std::string(31, '0') + std::to_string(d); }

// Six ten-minute tracks at 150 peaks a second with a 126 BPM beatgrid, in <dir>/cache.
void write_tracks(const std::filesystem::path& dir) {
    namespace t = nv::waveform::test;
    const auto peaks = t::peak_file(t::mono_track(10 * 60 * 150, 150));
    const auto grid = t::beatgrid_file({{126.0f, 0.1f, false, 0}});
    for (std::size_t d = 0; d < 6; ++d) {
        t::write_bytes(dir / "cache" / (track_key(d) + ".rwf"), peaks);
        t::write_bytes(dir / "cache" / (track_key(d) + ".bg"), grid);
    }
}

struct Monitor {
    nv::controller::AppBridge bridge;
    std::unique_ptr<nv::tools::SixDecks> decks;
    QTemporaryDir config;
    // The Monitor's renderer bank as the program hands it over; each view reloads its deck's
    // remembered track when the window shows.
    std::unique_ptr<nv::waveform::quick::WaveformBank> views;
    QQmlApplicationEngine qml;
    QQuickWindow* window = nullptr;

    explicit Monitor(int deck_count, bool glow = false, const QString& markup = g_markup) {
        QQmlEngine::setObjectOwnership(&bridge, QQmlEngine::CppOwnership);
        decks = std::make_unique<nv::tools::SixDecks>(bridge);
        bridge.set_deck_count(deck_count);
        const auto dir = std::filesystem::path(config.path().toStdString());
        write_tracks(dir);
        views = std::make_unique<nv::waveform::quick::WaveformBank>(
            nv::waveform::WaveformRenderers([dir] { return std::optional(dir); }));
        QQmlEngine::setObjectOwnership(views.get(), QQmlEngine::CppOwnership);
        views->set_style({.glow = glow});
        for (std::size_t d = 0; d < 6; ++d) views->bank().remember_track_key(d, track_key(d));
        nv::ui::prepare_engine(qml);
        qml.setInitialProperties({{"bridge", QVariant::fromValue(&bridge)},
                                  {"waveform_bank", g_without_views ? QVariant::fromValue<QObject*>(nullptr)
                                                                    : QVariant::fromValue(views.get())},
                                  {"show_resize_handles", true}});
        qml.load(markup.isEmpty() ? QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Ui/monitor/MonitorWindow.qml"))
                                  : QUrl::fromLocalFile(markup));
        if (!qml.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(qml.rootObjects().constLast());
        if (window) window->resize(1920, 1080);
    }
    // One refresh at `seconds`: the rows, then the renderers' positions.
    void advance(double seconds) {
        decks->advance(seconds, false, {});
        for (std::size_t i = 0; i < 6; ++i) views->bank().set_position(i, decks->position(i));
        views->requestRedraw();
    }
    // Shows the window and waits for its first frame; the time it took, or -1.
    double show() {
        QEventLoop loop;
        const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const auto t0 = Clock::now();
        window->show();
        loop.exec();
        QObject::disconnect(c);
        const double ms = ms_since(t0);
        return ms < 5000 ? ms : -1;
    }
};

// Frame intervals and busy times of the window's frames, their syncs, and which ticks reached a
// frame.
struct FrameWatch {
    std::vector<double> busy, intervals, syncs, tick_to_frame, writes;
    Clock::time_point start, last, sync_start, tick_at;
    double pending_write_ms = 0;
    bool tick_pending = false;
    int changes_missed = 0;

    explicit FrameWatch(QQuickWindow* w) {
        QObject::connect(
            w, &QQuickWindow::beforeFrameBegin, w, [this] { start = Clock::now(); }, Qt::DirectConnection);
        QObject::connect(
            w, &QQuickWindow::beforeSynchronizing, w, [this] { sync_start = Clock::now(); }, Qt::DirectConnection);
        QObject::connect(
            w, &QQuickWindow::afterSynchronizing, w, [this] { syncs.push_back(ms_since(sync_start)); },
            Qt::DirectConnection);
        QObject::connect(
            w, &QQuickWindow::frameSwapped, w,
            [this] {
                const auto now = Clock::now();
                if (last != Clock::time_point{}) intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
                if (tick_pending) tick_to_frame.push_back(ms_since(tick_at));
                tick_pending = false;
                if (start == Clock::time_point{}) return;
                busy.push_back(ms_since(start) + pending_write_ms);
                pending_write_ms = 0;
            },
            Qt::DirectConnection);
    }
    // A tick wrote new values; the last tick's, if no frame has shown them yet, are lost.
    void ticked(Clock::time_point at) {
        if (tick_pending) ++changes_missed;
        tick_pending = true;
        tick_at = at;
    }
};

void play(Monitor& m, FrameWatch* watch, double seconds) {
    QTimer tick;  // the program's refresh tick: 30 ms, a coarse timer
    tick.setInterval(30);
    const auto start = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto t0 = Clock::now();
        m.advance(ms_since(start) / 1000.0);
        if (watch) {
            const double ms = ms_since(t0);
            watch->pending_write_ms += ms;
            watch->writes.push_back(ms);
            watch->ticked(t0);
        }
    });
    tick.start();
    settle(static_cast<int>(seconds * 1000));
    tick.stop();
}

void BM_MonitorMemory(benchmark::State& state) {
    for (auto _ : state) {
        const double before = rss_mb();
        Monitor m(6, state.range(1) != 0);
        m.advance(0);
        if (!m.window || m.show() < 0) {
            state.SkipWithError("the monitor could not be shown");
            return;
        }
        settle(500);
        const double empty = rss_mb();
        play(m, nullptr, 5);
        const double playing = rss_mb();
        play(m, nullptr, static_cast<double>(state.range(0) - 5));
        const double played = rss_mb();
        state.counters["mb_window_and_engine"] = empty - before;
        state.counters["mb_over_empty_window"] = played - empty;
        state.counters["mb_growth_while_playing"] = played - playing;
        state.SetIterationTime(1);
    }
}

void BM_MonitorSixDecksAt30Hz(benchmark::State& state) {
    Monitor m(6, state.range(0) != 0);
    if (!m.window || m.show() < 0) {
        state.SkipWithError("the monitor could not be shown");
        return;
    }
    settle(1000);
    FrameWatch watch(m.window);
    for (auto _ : state) {
        const double cpu0 = cpu_seconds();
        const auto t0 = Clock::now();
        play(m, &watch, 10);
        state.counters["cpu_cores"] = (cpu_seconds() - cpu0) / (ms_since(t0) / 1000.0);
        state.SetIterationTime(percentile(watch.intervals, 0.99) / 1000.0);
    }
    state.counters["interval_p99_ms"] = percentile(watch.intervals, 0.99);
    const auto cadence = nv::bench::cadence(watch.intervals, 1000.0 / m.window->screen()->refreshRate());
    state.counters["gap_mean_ms"] = cadence.mean_ms;
    state.counters["fast_percent"] = cadence.off_percent;
    state.counters["gaps_7ms_share"] = cadence.short_share;
    state.counters["ui_busy_p99_ms"] = percentile(watch.busy, 0.99);
    state.counters["sync_p99_ms"] = percentile(watch.syncs, 0.99);
    state.counters["row_writes_p99_ms"] = percentile(watch.writes, 0.99);
    state.counters["tick_to_frame_p99_ms"] = percentile(watch.tick_to_frame, 0.99);
    state.counters["changes_missed"] = watch.changes_missed;
    state.counters["frames"] = static_cast<double>(watch.intervals.size() + 1);
}

void BM_MonitorFirstFrame(benchmark::State& state) {
    std::vector<double> firsts;
    for (auto _ : state) {
        Monitor m(6);
        const double ms = m.window ? m.show() : -1;
        if (ms < 0) {
            state.SkipWithError("the monitor could not be shown");
            return;
        }
        firsts.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["first_frame_p99_ms"] = percentile(firsts, 0.99);
}

void BM_MonitorRebuild4To6(benchmark::State& state) {
    Monitor m(4);
    if (!m.window || m.show() < 0) {
        state.SkipWithError("the monitor could not be shown");
        return;
    }
    settle(500);
    std::vector<double> rebuilds;
    for (auto _ : state) {
        m.bridge.set_deck_count(4);
        settle(200);
        QEventLoop loop;
        const auto c = QObject::connect(m.window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        const auto t0 = Clock::now();
        m.bridge.set_deck_count(6);
        loop.exec();
        QObject::disconnect(c);
        const double ms = ms_since(t0);
        rebuilds.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["rebuild_p99_ms"] = percentile(rebuilds, 0.99);
}

}  // namespace

// Memory first, before other windows have grown the heap; the arguments are the seconds of play
// and glow.
BENCHMARK(BM_MonitorMemory)->UseManualTime()->Iterations(1)->Args({60, 0})->Unit(benchmark::kSecond);
BENCHMARK(BM_MonitorSixDecksAt30Hz)->UseManualTime()->Iterations(1)->ArgName("glow")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonitorFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonitorRebuild4To6)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// --shot=PATH: instead of the benchmarks, the window with six decks stopped at one moment, saved
// as a PNG for comparing pictures; --markup=FILE loads another MonitorWindow.qml (an earlier one).
int shoot(int argc, char** argv, const QString& path, const QString& markup) {
    QGuiApplication app(argc, argv);
    (void)nv::shell::choose_render_road();
    nv::controller::register_qml_types();
    Monitor m(6, false, markup);
    m.advance(42.0);
    if (!m.window || m.show() < 0) return 1;
    settle(800);  // past any fade
    return m.window->grabWindow().save(path) ? 0 : 1;
}

int main(int argc, char** argv) {
    nv::ui::set_render_environment();  // as the program renders
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    nv::waveform::quick::register_qml_types();
    QString shot, markup;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QLatin1String("--shot="))) shot = a.mid(7);
        if (a.startsWith(QLatin1String("--markup="))) markup = a.mid(9);
        if (a == QLatin1String("--without-views")) g_without_views = true;
    }
    g_markup = markup;
    if (!shot.isEmpty()) return shoot(argc, argv, shot, markup);
    return nv::bench::run_qt_benchmarks(argc, argv, /*offscreen=*/false);
}
