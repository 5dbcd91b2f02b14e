// The 30 ms refresh with the windows it writes: main, monitor, overlay, Timecode B and six deck
// windows of which two are shown. Idle decks must cost almost nothing and write no row; six
// playing decks move every time text, progress and beat. The last run shows the six real deck
// windows (three full panels, three compact views) and the Cue Window offscreen, so a tick pays
// for their bindings too (target: under 150 us). The monitor runs show the Monitor window at
// 1920 x 1080 on the monitor's bridge (targets: idle under 20 us, six playing decks under 150 us).
// The Timecode B runs show the real Timecode B and overlay windows: an idle tick writes nothing to
// them (target: under 20 us), a running Timecode B moves its digits every tick (target: under 80 us).
// The tick's clock advances 30 ms per tick, as the program's timer has it, so a downbeat fade spans
// the seven ticks it spans there (on the steady clock it would span every tick of the run).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QWindow>
#include <memory>

#include "app/shell/ui_refresh_tick.h"
#include "app/shell/render_choice.h"
#include "ui_setup.h"

namespace {

using nv::controller::AppBridge;
using nv::shell::RefreshTargets;
using nv::shell::UiRefreshTick;
using nv::shell::Weak;

struct Windows {
    std::shared_ptr<nv::deck::SharedDeckState> decks = std::make_shared<nv::deck::SharedDeckState>();
    AppBridge main, monitor, overlay;
    std::array<AppBridge, 6> deck_bridges;
    std::array<QWindow, 6> deck_windows;
    QWindow overlay_window, timecode_b;
    std::unique_ptr<UiRefreshTick> tick;
    nv::core::ManualClock clock;
    int writes = 0;

    // Without real windows the deck windows are bare stand-ins, two of them shown.
    explicit Windows(bool real_deck_windows = false, bool monitor_window = false,
                     bool real_timecode_windows = false) {
        main.init_deck_models();
        monitor.init_deck_models();
        RefreshTargets t;
        t.main = Weak<AppBridge>(&main);
        t.monitor = Weak<AppBridge>(&monitor);
        t.overlay = Weak<AppBridge>(&overlay);
        for (std::size_t i = 0; i < 6; ++i) {
            deck_bridges[i].init_deck_models();
            t.deck_bridges[i] = Weak<AppBridge>(&deck_bridges[i]);
            t.deck_windows[i] = Weak<QWindow>(&deck_windows[i]);
        }
        if (monitor_window) load_monitor();
        if (real_deck_windows) {
            load_deck_windows(t);
        } else {
            deck_windows[1].show();
            deck_windows[4].show();
        }
        if (real_timecode_windows) {
            load_timecode_windows(t);
        } else {
            overlay_window.show();
            timecode_b.show();
            t.overlay_window = Weak<QWindow>(&overlay_window);
            t.timecode_b = Weak<QWindow>(&timecode_b);
        }
        tick = std::make_unique<UiRefreshTick>(decks, std::nullopt, std::move(t));
        tick->set_clock(clock);
        for (auto* b : {&main, &monitor}) count_writes(*b);
        count_writes(deck_bridges[1]);
        count_writes(deck_bridges[4]);
        for (std::size_t d = 0; d < 6; ++d) {
            auto& r = decks->deck_records[d];
            r.length.store(360.0);
            r.bpm.store(120.0 + double(d));
            r.position.store(10.0 * double(d));
        }
    }
    // The bridge outlives the engine whose window reads it.
    AppBridge cue_bridge;
    QQmlApplicationEngine qml;
    std::vector<QQuickWindow*> shown;

    QQuickWindow* load(const char* path, const QVariantMap& properties) {
        qml.setInitialProperties(properties);
        qml.load(QUrl(QString::fromUtf8(path)));
        auto* w = qobject_cast<QQuickWindow*>(qml.rootObjects().constLast());
        if (w) shown.push_back(w);
        return w;
    }
    bool engine_ready = false;
    void prepare() {
        if (!engine_ready) nv::ui::prepare_engine(qml);
        engine_ready = true;
    }
    void load_monitor() {
        prepare();
        QQmlEngine::setObjectOwnership(&monitor, QQmlEngine::CppOwnership);
        if (QQuickWindow* m = load("qrc:/qt/qml/Nembra/Ui/monitor/MonitorWindow.qml",
                                   {{"bridge", QVariant::fromValue(&monitor)}})) {
            m->resize(1920, 1080);
            m->show();
        }
        QCoreApplication::processEvents();
    }
    void load_deck_windows(RefreshTargets& t) {
        prepare();
        for (std::size_t i = 0; i < 6; ++i) {
            QQmlEngine::setObjectOwnership(&deck_bridges[i], QQmlEngine::CppOwnership);
            QQuickWindow* w = load("qrc:/qt/qml/Nembra/Ui/deck_window/DeckWindow.qml",
                                   {{"bridge", QVariant::fromValue(&deck_bridges[i])}, {"deck_index", int(i)}});
            if (!w) continue;
            w->resize(i < 3 ? 800 : 400, 300);
            w->show();
            t.deck_windows[i] = Weak<QWindow>(w);
        }
        QQmlEngine::setObjectOwnership(&cue_bridge, QQmlEngine::CppOwnership);
        if (QQuickWindow* c = load("qrc:/qt/qml/Nembra/Ui/cue_window/CueWindow.qml",
                                   {{"bridge", QVariant::fromValue(&cue_bridge)}}))
            c->show();
        QCoreApplication::processEvents();
    }
    // The Timecode B and overlay windows as the program loads them, shown, and their writes counted.
    std::vector<std::unique_ptr<QSignalSpy>> timecode_spies;
    void load_timecode_windows(RefreshTargets& t) {
        nv::ui::prepare_engine(qml);
        QQmlEngine::setObjectOwnership(&overlay, QQmlEngine::CppOwnership);
        QQuickWindow* b = load("qrc:/qt/qml/Nembra/Ui/timecode_b/TimecodeBWindow.qml", {});
        QQuickWindow* o = load("qrc:/qt/qml/Nembra/Ui/timecode_overlay/TimecodeOverlayWindow.qml",
                               {{"bridge", QVariant::fromValue(&overlay)}});
        if (!b || !o) return;
        b->show();
        o->show();
        t.timecode_b = Weak<QWindow>(b);
        t.overlay_window = Weak<QWindow>(o);
        for (const char* signal : {SIGNAL(timecode_textChanged()), SIGNAL(selected_deckChanged()),
                                   SIGNAL(deck_countChanged()), SIGNAL(timecode_activeChanged())})
            timecode_spies.push_back(std::make_unique<QSignalSpy>(b, signal));
        for (const char* signal : {SIGNAL(timecode_textChanged()), SIGNAL(liveChanged())})
            timecode_spies.push_back(std::make_unique<QSignalSpy>(&overlay, signal));
        QCoreApplication::processEvents();
    }
    int timecode_writes() const {
        int n = 0;
        for (const auto& spy : timecode_spies) n += static_cast<int>(spy->count());
        return n;
    }
    void clear_timecode_writes() {
        for (auto& spy : timecode_spies) spy->clear();
    }
    void count_writes(AppBridge& b) {
        for (int d = 0; d < b.deck_rows(); ++d) {
            auto* row = b.deck(d);
            for (auto signal :
                 {&nv::controller::DeckState::timecodeChanged, &nv::controller::DeckState::progressChanged,
                  &nv::controller::DeckState::beatChanged, &nv::controller::DeckState::bpmChanged})
                QObject::connect(row, signal, [this] { ++writes; });
        }
    }
    // The decks at `t` seconds, one 30 ms tick after the last.
    void play(double t) {
        clock.advance(std::chrono::milliseconds(30));
        for (std::size_t d = 0; d < 6; ++d) {
            auto& r = decks->deck_records[d];
            r.position.store(t + 10.0 * double(d));
            r.beat.store(static_cast<std::uint8_t>(int(t * 2) % 4 + 1));
        }
        decks->live_time.store(t);
    }
};

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "ui_tick_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QGuiApplication(argc, argv);
        (void)nv::shell::choose_render_road();
        return made;
    }();
    return *a;
}

void IdleTick(benchmark::State& state) {
    app();
    Windows w;
    w.tick->tick();
    w.writes = 0;
    for (auto _ : state) w.tick->tick();
    state.counters["rows_written"] = w.writes;
    if (w.writes != 0) state.SkipWithError("an idle tick wrote rows");
}
BENCHMARK(IdleTick)->Unit(benchmark::kMicrosecond);

void SixPlayingDecks(benchmark::State& state) {
    app();
    Windows w;
    double t = 0.0;
    for (auto _ : state) {
        t = t + 0.03 < 300.0 ? t + 0.03 : 0.0;  // within the tracks: progress moves too
        w.play(t);
        w.tick->tick();
    }
    state.counters["rows_written_per_tick"] = benchmark::Counter(w.writes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(SixPlayingDecks)->Unit(benchmark::kMicrosecond);

// The same with the six deck windows and the Cue Window built and shown; the cue countdown moves
// each second, as the deck processing publishes it.
void SixPlayingDecksWithDeckWindows(benchmark::State& state) {
    app();
    Windows w(true);
    if (w.shown.size() != 7) {
        state.SkipWithError("the deck and cue windows could not be built");
        return;
    }
    w.cue_bridge.set_cue_text(QStringLiteral("Drop"));
    double t = 0.0;
    for (auto _ : state) {
        t = t + 0.03 < 300.0 ? t + 0.03 : 0.0;
        w.play(t);
        w.cue_bridge.set_cue_number(static_cast<int>(300.0 - t));
        w.tick->tick();
    }
    state.counters["rows_written_per_tick"] = benchmark::Counter(w.writes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(SixPlayingDecksWithDeckWindows)->Unit(benchmark::kMicrosecond);

void IdleTickWithMonitor(benchmark::State& state) {
    app();
    Windows w(false, true);
    if (w.shown.size() != 1) {
        state.SkipWithError("the monitor could not be built");
        return;
    }
    w.tick->tick();
    w.writes = 0;
    for (auto _ : state) w.tick->tick();
    state.counters["rows_written"] = w.writes;
    if (w.writes != 0) state.SkipWithError("an idle tick wrote rows");
}
BENCHMARK(IdleTickWithMonitor)->Unit(benchmark::kMicrosecond);

void SixPlayingDecksWithMonitor(benchmark::State& state) {
    app();
    Windows w(false, true);
    if (w.shown.size() != 1) {
        state.SkipWithError("the monitor could not be built");
        return;
    }
    double t = 0.0;
    for (auto _ : state) {
        t = t + 0.03 < 300.0 ? t + 0.03 : 0.0;
        w.play(t);
        w.tick->tick();
    }
    state.counters["rows_written_per_tick"] = benchmark::Counter(w.writes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(SixPlayingDecksWithMonitor)->Unit(benchmark::kMicrosecond);

// The real Timecode B and overlay windows shown, nothing moving: no property is written.
void IdleTickWithTimecodeWindows(benchmark::State& state) {
    app();
    Windows w(false, false, true);
    if (w.shown.size() != 2) {
        state.SkipWithError("the Timecode B and overlay windows could not be built");
        return;
    }
    w.tick->tick();
    w.clear_timecode_writes();
    for (auto _ : state) w.tick->tick();
    state.counters["timecode_writes"] = w.timecode_writes();
    if (w.timecode_writes() != 0) state.SkipWithError("an idle tick wrote to the Timecode B or overlay window");
}
BENCHMARK(IdleTickWithTimecodeWindows)->Unit(benchmark::kMicrosecond);

// Timecode B follows a deck whose time runs: its digits change every tick.
void RunningTimecodeB(benchmark::State& state) {
    app();
    Windows w(false, false, true);
    if (w.shown.size() != 2) {
        state.SkipWithError("the Timecode B and overlay windows could not be built");
        return;
    }
    w.decks->timecode_b_deck.store(1);
    w.decks->timecode_b_valid.store(1);
    double t = 0.0;
    for (auto _ : state) {
        t = t + 0.04 < 3600.0 ? t + 0.04 : 0.0;
        w.decks->timecode_b_time.store(t);
        w.tick->tick();
    }
    state.counters["timecode_writes_per_tick"] =
        benchmark::Counter(w.timecode_writes(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RunningTimecodeB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
