// The Settings window's "Ableton Link/TCNet" and "Web" pages, wired as the program wires them: a
// tab's click to the page's first frame, the resident memory a page adds over the empty shell, and
// the UI thread's time for one routing-grid click or one digit typed into the port field (input,
// form write, bindings and the frame it brings, waited for asleep; p99 as a counter; the input's
// share up to the bindings as input_median_ms), beside a frame that changes nothing. Offscreen unless QT_QPA_PLATFORM says
// otherwise (the figures are meant for xvfb-run).
#include <benchmark/benchmark.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <vector>

#include "frame_stats.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "settings_bench_program.h"

namespace {

using namespace nv;

constexpr int kLinkPage = 5;
constexpr int kWebPage = 7;

bench::SettingsProgram& program() { return bench::opened_settings_program(); }

std::string tab(int page) { return "tab_" + std::to_string(page); }

// The shell with no page built: what a page's memory is counted over.
void empty_shell(bench::SettingsProgram& p) {
    p.shell()->setProperty("current_page", -1);
    p.frame();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    p.engine.collectGarbage();
    p.frame();
}

// Run first, so each page's first iteration builds it for the first time.
void BM_PageMemory(benchmark::State& state) {
    auto& p = program();
    const auto name = tab(static_cast<int>(state.range(0)));
    double first = -1, added = 0;
    for (auto _ : state) {
        empty_shell(p);
        const double before = bench::rss_mb();
        p.click(name.c_str());
        p.frame();
        added = bench::rss_mb() - before;
        if (first < 0) first = added;
    }
    state.counters["first_page_mb"] = first;
    state.counters["page_mb"] = added;
}
BENCHMARK(BM_PageMemory)->Arg(kLinkPage)->Arg(kWebPage)->ArgNames({"page"})->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TabToFirstFrame(benchmark::State& state) {
    program().time_tab_click(state, tab(static_cast<int>(state.range(0))).c_str());
}
BENCHMARK(BM_TabToFirstFrame)->Arg(kLinkPage)->Arg(kWebPage)->ArgNames({"page"})->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// The UI thread's time for `input` and for it up to its frame, each iteration; the frame is waited
// for asleep, so the figure is the thread's own work.
template <typename Input>
void time_input_to_frame(benchmark::State& state, QQuickWindow* window, Input input) {
    std::vector<double> ms, input_ms;
    for (auto _ : state) {
        const double start = bench::thread_cpu_ms();
        input();
        input_ms.push_back(bench::thread_cpu_ms() - start);
        if (!bench::wait_frame_idle(window)) {
            state.SkipWithError("no frame within a second");
            break;
        }
        ms.push_back(bench::thread_cpu_ms() - start);
    }
    state.counters["p99_ms"] = bench::percentile(ms, 0.99);
    state.counters["median_ms"] = bench::percentile(ms, 0.5);
    state.counters["input_median_ms"] = bench::percentile(input_ms, 0.5);
}

// A press and release at the item's centre, as the window gets them from the display.
void click_at(bench::SettingsProgram& p, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(p.window(), Qt::LeftButton, {}, centre.toPoint());
}

// "Live" under "L2" lit and taken back, one click an iteration.
void BM_GridClick(benchmark::State& state) {
    auto& p = program();
    p.click(tab(kLinkPage).c_str());
    p.frame();
    QQuickItem* row = p.item("row_Live");
    QQuickItem* cell = row ? p.item("cell_1", row) : nullptr;
    if (!cell) {
        state.SkipWithError("no Live row");
        return;
    }
    const auto routing = [&] { return p.shell()->property("form").toMap().value("tcnet_routing").toLongLong(); };
    const auto before = routing();
    time_input_to_frame(state, p.window(), [&] { click_at(p, cell); });
    // L2 goes from deck 2 to Live, then between Live and empty: never back to where it began.
    if (routing() == before) state.SkipWithError("the clicks did not reach the routing");
}
BENCHMARK(BM_GridClick)->Unit(benchmark::kMillisecond)->Iterations(200);

// The port's last digit erased and typed again, one key an iteration; each changes the form.
void BM_TypedDigit(benchmark::State& state) {
    auto& p = program();
    p.click(tab(kWebPage).c_str());
    p.frame();
    QQuickItem* field = p.item("webserver_port");
    if (!field) {
        state.SkipWithError("no port field");
        return;
    }
    field->forceActiveFocus();
    field->setProperty("cursorPosition", field->property("text").toString().size());
    QCoreApplication::processEvents();
    int n = 0;
    time_input_to_frame(state, p.window(),
                        [&] { QTest::keyClick(p.window(), (n++ % 2) ? Qt::Key_0 : Qt::Key_Backspace); });
    // The form follows the field (8080 and 808 in turn), so every key was a form write.
    const QString now = p.shell()->property("form").toMap().value("webserver_port").toString();
    if (now != field->property("text").toString()) state.SkipWithError("the form does not follow the field");
}
BENCHMARK(BM_TypedDigit)->Unit(benchmark::kMillisecond)->Iterations(200);

// A frame with nothing changed: how much of the two figures above is the drawing alone.
void BM_FrameOnly(benchmark::State& state) {
    auto& p = program();
    p.click(tab(kLinkPage).c_str());
    p.frame();
    time_input_to_frame(state, p.window(), [&] { p.window()->requestUpdate(); });
}
BENCHMARK(BM_FrameOnly)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
