// A dropdown's option list over 256 entries: the Settings window at 640 x 520 with 256 MIDI ports,
// wired as the program wires it, offscreen on the basic render loop (the frame is drawn on the UI
// thread). Opening the port list to its first frame, the memory the open list takes (C++ heap and
// resident), and one wheel step over the open list (the UI thread's CPU time to the next frame).
#include <benchmark/benchmark.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include "frame_stats.h"
#include "heap_accounting.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "settings_bench_program.h"

namespace {

using namespace nv;

constexpr int kPorts = 256;

QStringList ports(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("Midi Port %1").arg(i + 1);
    return out;
}

bench::SettingsProgram& program() {
    static auto* p = [] {
        auto* made = new bench::SettingsProgram;
        made->open();
        made->window()->resize(640, 520);
        made->click("tab_2");
        made->frame();
        return made;
    }();
    return *p;
}

QQuickItem* dropdown() { return program().item("midi_output"); }

// The open list's rows view, or null while no list is open.
QQuickItem* open_rows() {
    auto* popup = dropdown()->property("list_popup").value<QObject*>();
    auto* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content) return nullptr;
    for (auto* child : content->childItems())
        if (child->objectName() == QLatin1String("dropdown_rows")) return child;
    return content;  // a list without a rows view: the content itself
}

void open_list() { QMetaObject::invokeMethod(dropdown(), "open_list"); }

void close_list() {
    auto& p = program();
    QMetaObject::invokeMethod(dropdown(), "choose", Q_ARG(QVariant, 0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    p.frame();
}

void set_ports(int n) {
    program().shell()->setProperty("midi_devices", ports(n));
    program().frame();
}

// The port list over 256 ports: built and drawn open.
void BM_OpenList256(benchmark::State& state) {
    auto& p = program();
    set_ports(kPorts);
    for (auto _ : state) {
        open_list();
        if (!p.frame()) {
            state.SkipWithError("no frame within a second");
            break;
        }
        state.PauseTiming();
        close_list();
        state.ResumeTiming();
    }
    state.counters["list_height"] = dropdown()->property("list_height").toDouble();
}
BENCHMARK(BM_OpenList256)->Unit(benchmark::kMillisecond)->Iterations(30);

// What one open list over 256 ports holds: the C++ heap and the resident memory it adds, measured
// after a first list over 3 ports has compiled the list's QML.
void BM_OpenListMemory256(benchmark::State& state) {
    auto& p = program();
    set_ports(3);
    open_list();
    p.frame();
    close_list();
    set_ports(kPorts);
    p.engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    double heap_mb = 0, rss_mb = 0;
    for (auto _ : state) {
        const double rss_before = bench::rss_mb();
        const auto heap_before = g_live.load();
        open_list();
        p.frame();
        heap_mb = static_cast<double>(g_live.load() - heap_before) / (1024.0 * 1024.0);
        rss_mb = bench::rss_mb() - rss_before;
        state.PauseTiming();
        close_list();
        state.ResumeTiming();
    }
    state.counters["heap_added_MB"] = heap_mb;
    state.counters["rss_added_MB"] = rss_mb;
}
BENCHMARK(BM_OpenListMemory256)->Unit(benchmark::kMillisecond)->Iterations(1);

// One wheel notch over the open list and its next frame, down to the bottom and back up: the UI
// thread's CPU time per step (the time's own mean is wall time, waits for the frame included).
void BM_WheelStep256(benchmark::State& state) {
    auto& p = program();
    set_ports(kPorts);
    open_list();
    p.frame();
    QQuickItem* rows = open_rows();
    if (!rows) {
        state.SkipWithError("no open list");
        return;
    }
    const QPointF at = rows->mapToScene(QPointF(rows->width() / 2, rows->height() / 2));
    int direction = -1;
    double cpu_ms = 0;
    double last_y = rows->property("contentY").toDouble();
    int moved = 0;
    for (auto _ : state) {
        const double cpu_before = bench::thread_cpu_ms();
        QWheelEvent wheel(at, p.window()->mapToGlobal(at), QPoint(), QPoint(0, direction * 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(p.window(), &wheel);
        p.window()->requestUpdate();
        bench::wait_frame_idle(p.window());
        cpu_ms += bench::thread_cpu_ms() - cpu_before;
        const double y = rows->property("contentY").toDouble();
        if (y != last_y)
            ++moved;
        else
            direction = -direction;  // an end of the list: turn round
        last_y = y;
    }
    state.counters["ui_cpu_ms_per_step"] = cpu_ms / static_cast<double>(state.iterations());
    state.counters["steps_that_moved"] = moved;
    close_list();
}
BENCHMARK(BM_WheelStep256)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "basic");
    return nv::bench::run_qt_benchmarks(argc, argv);
}
