// The Settings window's Midi and OSC pages, wired as the program wires them, offscreen: a tab
// switch to the laid-out page and its next frame, one keystroke in a port field (the edit, the
// form write and the bindings that follow), opening the port list over 256 MIDI ports, and the
// memory after 200 creations and releases of the two pages.
#include <benchmark/benchmark.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "process_rss.h"
#include "qt_bench_main.h"
#include "settings_bench_program.h"

namespace {

using namespace nv;

bench::SettingsProgram& program() {
    static auto* p = [] {
        auto* made = new bench::SettingsProgram;
        made->open();
        return made;
    }();
    return *p;
}

// From the Main tab to the page (arg: 2 Midi, 3 OSC), laid out and drawn.
void BM_TabToPage(benchmark::State& state) {
    auto& p = program();
    const std::string tab = "tab_" + std::to_string(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        p.click("tab_0");
        p.frame();
        state.ResumeTiming();
        p.click(tab.c_str());
        if (!p.frame()) {
            state.SkipWithError("no frame within a second");
            break;
        }
    }
}
BENCHMARK(BM_TabToPage)->Arg(2)->Arg(3)->ArgNames({"page"})->Unit(benchmark::kMillisecond)->Iterations(50);

// A digit typed and taken back in "OSC Send Port": each key edits, writes the form, re-binds.
void BM_Keystroke(benchmark::State& state) {
    auto& p = program();
    p.click("tab_3");
    p.frame();
    auto* row = p.item("osc_sender_port");
    auto* field = row ? row->property("field").value<QQuickItem*>() : nullptr;
    if (!field) {
        state.SkipWithError("no send-port field");
        return;
    }
    field->forceActiveFocus();
    QCoreApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        QTest::keyClick(p.window(), (++n % 2) ? Qt::Key_1 : Qt::Key_Backspace);
    }
    state.counters["text_length"] = field->property("text").toString().size();
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// The output port list over 256 ports: built and drawn open.
void BM_OpenPortList256(benchmark::State& state) {
    auto& p = program();
    QStringList ports;
    for (int i = 0; i < 256; ++i) ports << QStringLiteral("Midi Port %1").arg(i + 1);
    p.shell()->setProperty("midi_devices", ports);
    p.click("tab_2");
    p.frame();
    auto* dropdown = p.item("midi_output");
    for (auto _ : state) {
        QMetaObject::invokeMethod(dropdown, "open_list");
        if (!p.frame()) {
            state.SkipWithError("no frame within a second");
            break;
        }
        state.PauseTiming();
        QMetaObject::invokeMethod(dropdown, "choose", Q_ARG(QVariant, 0));
        p.frame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPortList256)->Unit(benchmark::kMillisecond)->Iterations(30);

// 200 Midi/OSC page creations and releases: the memory they leave behind.
void BM_CreateRelease200(benchmark::State& state) {
    auto& p = program();
    for (int i = 0; i < 20; ++i) {  // warm caches first
        p.click(i % 2 ? "tab_2" : "tab_3");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        p.frame();
    }
    p.engine.collectGarbage();
    const double before = bench::rss_mb();
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            p.click(i % 2 ? "tab_2" : "tab_3");
            // A released page goes at the event loop's next deferred delete, as in the program.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            p.frame();
        }
    }
    p.engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.counters["rss_growth_mb"] = bench::rss_mb() - before;
}
BENCHMARK(BM_CreateRelease200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
