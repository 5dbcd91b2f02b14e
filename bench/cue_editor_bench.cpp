// The Cue Editor over a track of 2,000 cues with a cached 300 s waveform, wired as the program
// wires it and drawn on the display (xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/cue_editor_bench):
// opening on the track until its first frame, a rename's refill of markers and rows (and the whole
// rename with the Cue List's share), a marker dragged at 60 Hz into the auto-scroll zone (the UI
// thread's time per frame, p99), the memory the shown track adds over the empty window, and the
// refresh tick's step while the editor is shown and nothing changes.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/shell/windows/cue_editor_window.h"
#include "app/shell/windows/cue_list_window.h"
#include "core/hash.h"
#include "frame_stats.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "ui_setup.h"
#include "waveform/fixtures.h"
#include "waveform/quick/waveform_bank.h"
#include "waveform/quick/waveform_view.h"
#include "window_bench.h"

namespace {

using namespace nv;
using bench::wait_frame;

constexpr int kCues = 2000;
const std::string kTrack = "Long Set";
const std::string kOther = "Short Set";

struct Program {
    std::filesystem::path config = std::filesystem::temp_directory_path() / "nv_cue_editor_bench";
    QQmlEngine engine;
    waveform::WaveformRenderers renderers{[this] { return std::optional(config); }};
    std::unique_ptr<waveform::quick::WaveformBank> bank;
    std::unique_ptr<shell::CueEditorSnap> snap = std::make_unique<shell::CueEditorSnap>();
    std::unique_ptr<shell::WindowSet> set;
    std::shared_ptr<project::SharedCuelist> cuelist = std::make_shared<project::SharedCuelist>();
    shell::WiringPorts ports;
    shell::CueEditorWired wired;
    double empty_mb = 0;

    Program() {
        std::filesystem::create_directories(config / "cache");
        for (const auto& title : {kTrack, kOther}) {
            const auto bytes = waveform::test::peak_file(waveform::test::mono_track(30000));
            std::ofstream(config / "cache" / (core::md5_hex(title) + ".rwf"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            const auto grid = waveform::test::beatgrid_file({{120.0f, 0.0f, false, 0}});
            std::ofstream(config / "cache" / (core::md5_hex(title) + ".bg"), std::ios::binary)
                .write(reinterpret_cast<const char*>(grid.data()), static_cast<std::streamsize>(grid.size()));
        }
        waveform::quick::register_qml_types();
        ui::prepare_engine(engine);
        bank = std::make_unique<waveform::quick::WaveformBank>(renderers);
        QQmlEngine::setObjectOwnership(bank.get(), QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(snap.get(), QQmlEngine::CppOwnership);
        auto loaded = shell::WindowSet::load(engine, [this](shell::WindowId id) {
            QVariantMap extra;
            if (id == shell::WindowId::CueEditor) {
                extra.insert("waveform_bank", QVariant::fromValue(bank.get()));
                extra.insert("editor", QVariant::fromValue<QObject*>(snap.get()));
            }
            return extra;
        });
        if (!loaded) std::abort();
        set = std::move(*loaded);
        for (int c = 0; c < kCues; ++c) cuelist->manager.add_cue(kTrack, c * 0.15, c * 0.3);
        cuelist->manager.add_cue(kOther, 1.0, 2.0);
        cuelist->publish();
        auto files = std::make_shared<project::ProjectFiles>();
        files->cuelist = cuelist;
        files->frame_rate = [] { return 30.0; };
        ports.project_files = files;
        ports.deck.deck_command = [](msg::DeckCommand) {};
        shell::CueEditorWiring w;
        w.cue_list = shell::cue_list_ports(*set, ports);
        w.bank = renderers;
        w.frame_rate = [] { return 30.0; };
        w.redraw = [b = bank.get()] { b->requestRedraw(); };
        wired = shell::wire_cue_editor_window(*set, w);
        // The empty window shown once: what the track adds is measured over it.
        window()->show();
        wait_frame(window());
        bench::settle(300);
        empty_mb = bench::rss_mb();
        window()->hide();
    }
    QQuickWindow* window() const { return set->window(shell::WindowId::CueEditor); }
};

Program& program() {
    static Program* p = new Program;
    return *p;
}

void open_on(Program& p, const std::string& title) {
    p.wired.retarget->retarget(true, 0, title, "Artist", core::md5_hex(title));
}

void BM_OpenToFirstFrame(benchmark::State& state) {
    auto& p = program();
    bool long_track = false;
    for (auto _ : state) {
        state.PauseTiming();
        p.window()->hide();
        QCoreApplication::processEvents();
        long_track = !long_track;
        state.ResumeTiming();
        open_on(p, long_track ? kTrack : kOther);
        if (!wait_frame(p.window())) {
            state.SkipWithError("no frame within a second");
            break;
        }
    }
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// One cue renamed: the editor's refill alone (one row of each model set), then the whole edit.
void BM_RenameRefresh(benchmark::State& state) {
    auto& p = program();
    open_on(p, kTrack);
    wait_frame(p.window());
    const bool whole = state.range(0) != 0;
    const auto cue_list = shell::cue_list_ports(*p.set, p.ports);
    int n = 0;
    for (auto _ : state) {
        ++n;
        if (whole) {
            shell::rename_cue(*cue_list, kTrack, 1000, "Renamed " + std::to_string(n));
        } else {
            state.PauseTiming();
            {
                std::unique_lock lock(p.cuelist->lock);
                p.cuelist->manager.set_cue_label(kTrack, 1000, "Renamed " + std::to_string(n));
            }
            state.ResumeTiming();
        }
        p.wired.refresh(kTrack);
    }
    state.counters["cues"] = kCues;
}
BENCHMARK(BM_RenameRefresh)->Arg(0)->Arg(1)->ArgNames({"with_cue_list"})->Unit(benchmark::kMicrosecond);

// A marker dragged from the middle into the right edge zone at 60 Hz: each step one pointer move
// and the frame after it; the auto-scroll timer runs between them.
void BM_DragAutoScroll(benchmark::State& state) {
    auto& p = program();
    QQuickWindow* w = p.window();
    open_on(p, kTrack);
    wait_frame(w);
    bench::settle(200);
    std::vector<double> frames;
    for (auto _ : state) {
        // Zoomed in to about 15 s in view, so the edge zone scrolls.
        QObject* content = w->findChild<QObject*>("content");
        QMetaObject::invokeMethod(content, "fit_view");
        QMetaObject::invokeMethod(content, "zoom_at", Q_ARG(QVariant, QVariant(588.0)), Q_ARG(QVariant, QVariant(20.0)));
        QMetaObject::invokeMethod(w, "center_on_time", Q_ARG(QVariant, QVariant(150.0)));
        bench::settle(50);
        // The cue at 150 s stands at the view's centre; the detail view starts 130 px down.
        const QPoint start(12 + (w->width() - 24) / 2, 250);
        QTest::mousePress(w, Qt::LeftButton, {}, start);
        for (int i = 1; i <= 60; ++i) {
            const QPoint at(std::min(start.x() + i * 12, w->width() - 20), 250);
            QElapsedTimer t;
            t.start();
            QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(w, &move);
            w->requestUpdate();
            wait_frame(w);
            frames.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            const auto rest = 16.7 - static_cast<double>(t.nsecsElapsed()) / 1e6;
            if (rest > 0) bench::settle(static_cast<int>(rest));
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() - 20, 250));
    }
    state.counters["frame_p50_ms"] = bench::percentile(frames, 0.5);
    state.counters["frame_p99_ms"] = bench::percentile(frames, 0.99);
}
BENCHMARK(BM_DragAutoScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same waveform with one cue, then with the 2,000: what the track and what its cues add.
void BM_MemoryOverEmptyWindow(benchmark::State& state) {
    auto& p = program();
    for (auto _ : state) {
        open_on(p, state.range(0) != 0 ? kTrack : kOther);
        wait_frame(p.window());
        bench::settle(300);
    }
    state.counters["added_mb"] = bench::rss_mb() - p.empty_mb;
}
BENCHMARK(BM_MemoryOverEmptyWindow)->Arg(0)->Arg(1)->ArgNames({"cues_2000"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The refresh tick's step with the editor shown and nothing new (no link, overview painted).
void BM_RefreshTickIdle(benchmark::State& state) {
    auto& p = program();
    open_on(p, kTrack);
    p.wired.retarget->link_deck(0, {}, {}, {});
    wait_frame(p.window());
    p.wired.tick();
    for (auto _ : state) p.wired.tick();
}
BENCHMARK(BM_RefreshTickIdle)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv, false); }
