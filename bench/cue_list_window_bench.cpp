// The Cue List window over 10,000 cues on 200 tracks, offscreen, wired as the program wires it:
// a rename (the write lock's share, then the whole edit with the rows rebuilt and the model
// refilled, all tracks and one track), the window's first frame when it opens, and 50 cues
// recorded in a burst while it is shown (the UI thread's part).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThread>
#include <cstdio>
#include <memory>
#include <shared_mutex>

#include "app/shell/cue_list_actions.h"
#include "app/shell/windows/cue_list_window.h"
#include "controller/cue_row_model.h"
#include "qt_bench_main.h"
#include "ui_setup.h"
#include "window_bench.h"

namespace {

using namespace nv;
using bench::wait_frame;
using shell::CueListPorts;

constexpr int kTracks = 200;
constexpr int kCuesPerTrack = 50;

std::string track_name(int t) {
    char name[32];
    std::snprintf(name, sizeof name, "Track %03d", t);
    return name;
}

struct Program {
    QQmlEngine engine;
    std::unique_ptr<shell::WindowSet> set;
    std::shared_ptr<project::SharedCuelist> cuelist = std::make_shared<project::SharedCuelist>();
    shell::WiringPorts ports;
    std::shared_ptr<const CueListPorts> cue_list;

    Program() {
        set = bench::load_windows(engine);
        for (int t = 0; t < kTracks; ++t)
            for (int c = 0; c < kCuesPerTrack; ++c) cuelist->manager.add_cue(track_name(t), c * 3.5, c * 2.0);
        cuelist->publish();
        auto files = std::make_shared<project::ProjectFiles>();
        files->cuelist = cuelist;
        files->frame_rate = [] { return 30.0; };
        ports.project_files = files;
        ports.deck.deck_command = [](msg::DeckCommand) {};
        shell::wire_cue_list_window(*set, ports);
        cue_list = shell::cue_list_ports(*set, ports);
    }
    QQuickWindow* window() const { return set->window(shell::WindowId::CueList); }
    controller::CueRowModel* rows() const {
        return qobject_cast<controller::CueRowModel*>(window()->property("cue_rows").value<QObject*>());
    }
    // A cue in the middle of the list.
    std::uint32_t middle_id() const { return cuelist->manager.cues_for_track(track_name(100))->at(25).id; }
};

Program& program() {
    static Program* p = new Program;
    return *p;
}

// The rename's share under the write lock: the edit and the publish that cue firing reads.
void BM_RenameUnderWriteLock(benchmark::State& state) {
    auto& p = program();
    CueListPorts ports = *p.cue_list;
    ports.view.reset();  // the refill is measured below
    const auto id = p.middle_id();
    int n = 0;
    for (auto _ : state) shell::rename_cue(ports, track_name(100), id, "Edited " + std::to_string(++n));
    state.counters["cues"] = kTracks * kCuesPerTrack;
}
BENCHMARK(BM_RenameUnderWriteLock)->Unit(benchmark::kMicrosecond);

// The whole rename as the table raises it: the edit, then the rows rebuilt and the model refilled
// in place (one row notified), for all tracks and for one track.
void BM_RenameAndRefill(benchmark::State& state) {
    auto& p = program();
    const bool filtered = state.range(0) != 0;
    p.ports.cue_list_filter->clear();
    if (filtered) p.ports.cue_list_filter->set(track_name(100));
    shell::refresh_cue_list(*p.cue_list);
    QSignalSpy changed(p.rows(), &QAbstractItemModel::dataChanged);
    const auto id = p.middle_id();
    int n = 0;
    for (auto _ : state) shell::rename_cue(*p.cue_list, track_name(100), id, "Renamed " + std::to_string(++n));
    state.counters["rows"] = p.rows()->count();
    state.counters["rows_notified_per_rename"] = static_cast<double>(changed.count()) / static_cast<double>(n);
    p.ports.cue_list_filter->clear();
}
BENCHMARK(BM_RenameAndRefill)->Arg(0)->Arg(1)->ArgNames({"filtered"})->Unit(benchmark::kMillisecond);

// Opening the hidden window: the open's refill, then showing it until its first frame is drawn.
void BM_WindowFirstFrame(benchmark::State& state) {
    auto& p = program();
    QQuickWindow* w = p.window();
    for (auto _ : state) {
        shell::refresh_cue_list(*p.cue_list);
        w->show();
        if (!wait_frame(w)) {
            state.SkipWithError("no frame within a second");
            break;
        }
        state.PauseTiming();
        w->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = p.rows()->count();
}
BENCHMARK(BM_WindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// 50 cues recorded in a burst with the window shown: the bus adds them (not timed); the UI
// thread runs the 50 posted updates (deck rows, refill, scroll, mark) and the frame after them.
void BM_RecordedBurstShown(benchmark::State& state) {
    auto& p = program();
    QQuickWindow* w = p.window();
    shell::refresh_cue_list(*p.cue_list);
    w->show();
    wait_frame(w);
    std::size_t deck_rows = 0;
    // As the program runs it: each update a posted task, the burst shown by a task after them.
    shell::RecordedCues recorded(
        p.cue_list, [&](std::size_t, std::vector<deck::CueRowView> rows) { deck_rows += rows.size(); },
        [](std::function<void()> task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
        });
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint32_t> ids;
        {
            std::unique_lock lock(p.cuelist->lock);
            for (int i = 0; i < 50; ++i) ids.push_back(p.cuelist->manager.add_cue(track_name(7), 1000.0 + i, 0.0));
            p.cuelist->publish();
        }
        state.ResumeTiming();
        for (const auto id : ids)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&recorded, id] { recorded.add(1, track_name(7), id); },
                Qt::QueuedConnection);
        QCoreApplication::processEvents();
        w->requestUpdate();
        wait_frame(w);
    }
    state.counters["rows"] = p.rows()->count();
    state.counters["marked"] = w->property("highlighted_cue").toInt();
    w->hide();
}
BENCHMARK(BM_RecordedBurstShown)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
