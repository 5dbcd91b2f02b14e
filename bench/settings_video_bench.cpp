// The Settings window's Video page, wired as the program wires it over a video-out state with 16
// cards of 24 modes each, offscreen: the tab switch to the laid-out, drawn page; one supervisor
// report to the page (the post to the UI loop, the view worked out from the state, the six
// properties and their bindings); a burst of 200 reports; the "Fill + Key" row in and out with
// the column laid out each time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <string>

#include "app/update_client.h"
#include "qt_bench_main.h"
#include "settings_bench_program.h"
#include "waveform/video_out/shared_state.h"

namespace {

using namespace nv;
namespace vo = waveform::video_out;

constexpr int kCards = 16;
constexpr int kModes = 24;

vo::Mode mode(int card, int i) {
    const std::string id = "1080p" + std::to_string(24 + i) + "_" + std::to_string(card);
    return {id, id, 1920, 1080, static_cast<std::uint32_t>(24 + i), 1, true, true};
}

std::vector<vo::Device> cards() {
    std::vector<vo::Device> out;
    for (int c = 0; c < kCards; ++c) {
        vo::Device d{"decklink", "card-" + std::to_string(c), "DeckLink Card " + std::to_string(c), {}, c % 2 == 0};
        for (int m = 0; m < kModes; ++m) d.modes.push_back(mode(c, m));
        out.push_back(std::move(d));
    }
    return out;
}

// The window over the video-out state, its reports posted to the UI loop as in the program; card
// 7 chosen at 1080p with the output on, so the page shows its 24 modes and "Playing out ...".
struct Program : bench::SettingsProgram {
    std::shared_ptr<vo::VideoOutShared> video_out;

    explicit Program(std::shared_ptr<vo::VideoOutShared> shared)
        : bench::SettingsProgram(bench::loopback_and_eth0(),
                                 [shared](shell::SettingsWindowSources& sources) {
                                     auto& s = sources.links.settings->value;
                                     s.monitor_resolution = 1080;
                                     s.video_out_enabled = true;
                                     s.video_out_backend = "decklink";
                                     s.video_out_device = "card-7";
                                     s.video_out_mode = mode(7, 3).id;
                                     sources.links.video_out = shared;
                                     sources.links.video_out_command = [](vo::VideoOutCommand) { return true; };
                                 }),
          video_out(std::move(shared)) {
        open();
    }
    // A released page goes at the event loop's next deferred delete, as in the program; until
    // then its bindings still follow the window.
    void release_pages() const { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // The Video page shown and drawn, with no released page left; its column, or null.
    QQuickItem* video_column() {
        if (!item("video_page")) {
            click("tab_4");
            frame();
        }
        release_pages();
        return item("column");
    }
};

std::shared_ptr<vo::VideoOutShared> sixteen_cards() {
    app::set_ui_loop(
        [](std::function<void()> task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
        },
        [] {});
    auto shared = std::make_shared<vo::VideoOutShared>();
    shared->devices.set(cards());
    shared->backends.set({{"decklink", "14.2"}});
    shared->set_status(vo::status::Playing{mode(7, 3)});
    return shared;
}

Program& program() {
    static Program* p = new Program(sixteen_cards());
    return *p;
}

// From the Main tab to the Video page, built and laid out (arg 0), or drawn as well (arg 1).
void BM_TabToVideoPage(benchmark::State& state) {
    auto& p = program();
    const bool drawn = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.click("tab_0");
        p.frame();
        p.release_pages();
        state.ResumeTiming();
        p.click("tab_4");
        if (drawn) {
            if (!p.frame()) {
                state.SkipWithError("no frame within a second");
                break;
            }
        } else if (auto* column = p.item("column")) {
            column->ensurePolished();
        } else {
            state.SkipWithError("no Video page");
            break;
        }
    }
}
BENCHMARK(BM_TabToVideoPage)->Arg(0)->Arg(1)->ArgNames({"drawn"})->Unit(benchmark::kMillisecond)->Iterations(50);

// `count` supervisor reports (the playing mode changes each time), then the UI loop runs every
// posted refresh: the view worked out from the state, the six properties and their bindings.
// One thread, so this is all UI-thread time. The status keeps its height, so the column has
// nothing to lay out again.
void reports(Program& p, int count, int& n) {
    for (int i = 0; i < count; ++i, ++n) p.video_out->set_status(vo::status::Playing{mode(7, n % kModes)});
    QCoreApplication::sendPostedEvents();
}

void BM_SupervisorReport(benchmark::State& state) {
    auto& p = program();
    auto* column = p.video_column();
    auto* status = p.item("status");
    if (!column || !status) {
        state.SkipWithError("no Video page");
        return;
    }
    const int burst = static_cast<int>(state.range(0));
    const qreal height = status->height();
    int n = 0;
    for (auto _ : state) reports(p, burst, n);
    const auto shown = status->property("text").toString();
    if (!shown.startsWith(QStringLiteral("Playing out 1080p"))) state.SkipWithError("the status did not follow");
    if (status->height() != height) state.SkipWithError("the status changed its height");
    state.counters["cards"] = kCards;
    state.counters["modes_shown"] = p.window()->property("video_out_modes").toStringList().size();
}
BENCHMARK(BM_SupervisorReport)->Arg(1)->Arg(200)->ArgNames({"reports"})->Unit(benchmark::kMicrosecond)->Iterations(500);

// The card's keying comes and goes: the "Fill + Key" row is made, the column laid out, then the
// row released and the column laid out again.
void BM_FillAndKeyInOut(benchmark::State& state) {
    auto& p = program();
    auto* column = p.video_column();
    if (!column) {
        state.SkipWithError("no Video page");
        return;
    }
    auto* w = p.window();
    for (auto _ : state) {
        w->setProperty("video_out_device_flag", true);
        column->ensurePolished();
        if (!p.item("key_row")) {
            state.SkipWithError("no Fill + Key row");
            break;
        }
        w->setProperty("video_out_device_flag", false);
        column->ensurePolished();
    }
}
BENCHMARK(BM_FillAndKeyInOut)->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
