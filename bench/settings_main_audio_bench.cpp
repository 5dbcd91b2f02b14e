// The Settings window's Main and Audio pages, wired as the program wires them, offscreen: the
// memory the window with the Audio page (32 channels) adds over an empty window, a tab switch to
// each laid-out page and its next frame, and one slider step on the Audio page (the key, the form
// write, the change check and the page's bindings; no drawing).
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

constexpr int kChannels = 32;

bench::SettingsProgram& program() {
    static auto* p = new bench::SettingsProgram;
    return *p;
}

void settle(bench::SettingsProgram& p) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    p.engine.collectGarbage();
    p.frame();
}

// Run first, while the Settings window has never been shown: an empty window's cost, then the
// Settings window's with the Audio page over 32 channels; `over_empty_mb` is their difference.
void BM_WindowMemoryWithAudioPage(benchmark::State& state) {
    auto& p = program();
    for (auto _ : state) {
        const double start = bench::rss_mb();
        QQuickWindow empty;
        empty.resize(640, 520);
        empty.show();
        bench::wait_frame(&empty);
        const double with_empty = bench::rss_mb();
        p.open();
        p.shell()->setProperty("audio_channel_count", kChannels);
        p.click("tab_1");
        settle(p);
        const double with_settings = bench::rss_mb();
        state.counters["empty_window_mb"] = with_empty - start;
        state.counters["settings_window_mb"] = with_settings - with_empty;
        state.counters["over_empty_mb"] = (with_settings - with_empty) - (with_empty - start);
    }
}
BENCHMARK(BM_WindowMemoryWithAudioPage)->Unit(benchmark::kMillisecond)->Iterations(1);

// From the Midi tab to the page (arg: 0 Main, 1 Audio over 32 channels), laid out and drawn.
void BM_TabToPage(benchmark::State& state) {
    auto& p = program();
    p.shell()->setProperty("audio_channel_count", kChannels);
    p.time_tab_click(state, ("tab_" + std::to_string(state.range(0))).c_str(), "tab_2");
}
BENCHMARK(BM_TabToPage)->Arg(0)->Arg(1)->ArgNames({"page"})->Unit(benchmark::kMillisecond)->Iterations(50);

// One key step of "LTC Gain" and back: each writes the form, the shell checks it on the next
// turn of the event loop, and every control of the page that reads the form re-binds.
void BM_SliderStep(benchmark::State& state) {
    auto& p = program();
    p.shell()->setProperty("audio_channel_count", kChannels);
    p.click("tab_1");
    settle(p);
    auto* slider = p.item("timecode_gain");
    if (!slider) {
        state.SkipWithError("no LTC Gain slider");
        return;
    }
    slider->forceActiveFocus();
    QCoreApplication::processEvents();
    const double first = p.shell()->property("form").toMap().value("timecode_gain").toDouble();
    QTest::keyClick(p.window(), Qt::Key_Left);
    QCoreApplication::processEvents();
    const double stepped = p.shell()->property("form").toMap().value("timecode_gain").toDouble();
    if (stepped == first) {
        state.SkipWithError("a key does not move the slider");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        QTest::keyClick(p.window(), (++n % 2) ? Qt::Key_Right : Qt::Key_Left);
        QCoreApplication::processEvents();
    }
    state.counters["step"] = first - stepped;
    state.counters["modified"] = p.shell()->property("modified").toBool() ? 1 : 0;
}
BENCHMARK(BM_SliderStep)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
