// The waveform renderer. Targets: loading a 10-minute stereo track at 150 peaks a second with
// colours and beatgrid in under 20 ms, with less than 3x (file + vertex bytes) of extra memory at
// its peak; six decks scrolling for 10 s in a 1920 x 1080 window under Xvfb with llvmpipe at 58
// frames a second or more on less than one core of process CPU (llvmpipe's threads included).
// Also reported: the same with glow, cpu_raster of six decks in a 1280 x 720 frame, and the six
// 1920 x 180 pictures the software scene graph's views draw a frame.
// The window benchmarks need an X display (run under xvfb-run -a); without one they are skipped.
// NEMBRA_RENDERER=software runs them under Qt Quick's software scene graph (the views raster on the
// CPU), anything else on the default one (RHI, llvmpipe under Xvfb). bench/waveform_roads.sh runs both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../tests/waveform/fixtures.h"
#include "waveform/bank.h"
#include "waveform/cpu_raster.h"

#ifdef NV_WAVEFORM_QUICK
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <string_view>

#include "waveform/quick/waveform_view.h"
#endif

#include "heap_accounting.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::waveform;

const std::string kKey = "0123456789abcdef0123456789abcdef";
constexpr int kPeaks = 10 * 60 * 150;

// <config>/cache/<key>.rwf and .bg of a 10-minute stereo track with colours.
void write_track(const fs::path& config) {
    namespace t = nv::waveform::test;
    t::FileSpec s{2, 150, 1, kPeaks, {}};
    std::vector<std::uint8_t> rgb;
    for (int j = 0; j < kPeaks; ++j) {
        const int a = static_cast<int>(20 + 100 * std::fabs(std::sin(j * 0.01)));
        for (int v : {-a, a - 3, -a + 2, a}) s.peaks.push_back(static_cast<std::int8_t>(v));
        for (int c : {j % 256, 255 - j % 256, 90}) rgb.push_back(static_cast<std::uint8_t>(c));
    }
    auto b = t::peak_file(s);
    t::add_colours(b, kPeaks, rgb);
    t::write_bytes(config / "cache" / (kKey + ".rwf"), b);
    t::write_bytes(config / "cache" / (kKey + ".bg"), t::beatgrid_file({{126.0f, 0.1f, false, 0}}));
}

fs::path bench_dir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("nv-waveform-bench-" + std::to_string(::getpid()));
        write_track(d);
        return d;
    }();
    return dir;
}

void BM_LoadTenMinuteTrack(benchmark::State& state) {
    const auto dir = bench_dir();
    const auto file_bytes = static_cast<double>(fs::file_size(dir / "cache" / (kKey + ".rwf")));
    double extra_peak = 0;
    double vertex_bytes = 0;
    for (auto _ : state) {
        WaveformRenderers bank{[&] { return std::optional(dir); }};
        bank.create_renderer(0);
        const auto before = g_live.load();
        g_peak.store(before);
        const auto e = bank.load_waveform(0, kKey);
        if (e) state.SkipWithError(e->text.c_str());
        extra_peak = std::max(extra_peak, static_cast<double>(g_peak.load() - before));
        bank.with_renderer(0, [&](WaveformRenderer& r) {
            vertex_bytes = static_cast<double>(r.track->peaks().vertices.size() * sizeof(LineVertex));
        });
    }
    state.counters["file_MB"] = file_bytes / 1e6;
    state.counters["vertex_MB"] = vertex_bytes / 1e6;
    state.counters["extra_peak_MB"] = extra_peak / 1e6;
    state.counters["extra_over_file_plus_vertices"] = extra_peak / (file_bytes + vertex_bytes);
}
BENCHMARK(BM_LoadTenMinuteTrack)->Unit(benchmark::kMillisecond);

// Six renderers with the track loaded, with or without glow.
WaveformRenderers six_decks(bool glow) {
    WaveformRenderers bank{[] { return std::optional(bench_dir()); }};
    bank.create_renderers();
    for (std::size_t d = 0; d < kDecks; ++d) (void)bank.load_waveform(d, kKey);
    bank.set_glow(glow);
    return bank;
}

// Six decks a frame, each 1/60 s further on, drawn by `draw(renderer, deck)`.
template <typename Draw>
void six_deck_frames(benchmark::State& state, std::uint32_t width, Draw&& draw) {
    auto bank = six_decks(state.range(0) != 0);
    double t = 60.0;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        for (std::size_t d = 0; d < kDecks; ++d)
            bank.with_renderer(d, [&](WaveformRenderer& r) {
                r.shown_position = r.target_position = t + static_cast<double>(d);
                r.width = width;
                draw(r, d);
            });
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CpuRasterSixDecks(benchmark::State& state) {
    six_deck_frames(state, 1280, [](const WaveformRenderer& r, std::size_t) {
        benchmark::DoNotOptimize(cpu_raster(raster_input(r, 1280, 120)));
    });
}
BENCHMARK(BM_CpuRasterSixDecks)->Arg(0)->Arg(1)->ArgName("glow")->Unit(benchmark::kMillisecond);

// What the software scene graph's six views draw a frame: 1920 x 180 each, as image words, in
// buffers kept from frame to frame.
void BM_ViewFramesSixDecks(benchmark::State& state) {
    std::array<RasterScratch, kDecks> scratch;
    std::vector<std::uint32_t> words(std::size_t{1920} * 180);
    six_deck_frames(state, 1920, [&](const WaveformRenderer& r, std::size_t d) {
        raster_argb32_premultiplied(raster_input(r, 1920, 180), scratch[d], words.data(), 1920);
        benchmark::DoNotOptimize(words.data());
    });
}
BENCHMARK(BM_ViewFramesSixDecks)->Arg(0)->Arg(1)->ArgName("glow")->Unit(benchmark::kMillisecond);

#ifdef NV_WAVEFORM_QUICK
bool software_road() {
    const char* r = std::getenv("NEMBRA_RENDERER");
    return r && std::string_view(r) == "software";
}

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Six deck views in a 1920 x 1080 window, every deck playing, for 10 s of wall time.
void BM_SixDecksScrolling(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run -a");
        return;
    }
    static int argc = 1;
    static char name[] = "waveform_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        // The program's own render settings (ui_setup), unless the caller sets them.
        for (const char* name : {"QSG_RENDER_LOOP", "QSG_NO_DEPTH_BUFFER", "QSG_NO_STENCIL_BUFFER"})
            if (!qEnvironmentVariableIsSet(name)) qputenv(name, name[4] == 'R' ? "basic" : "1");
        if (software_road()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        auto* a = new QGuiApplication(argc, argv);
        nv::waveform::quick::register_qml_types();
        return a;
    }();
    (void)app;
    const auto dir = bench_dir();
    nv::waveform::quick::WaveformBank bank(WaveformRenderers([&] { return std::optional(dir); }));
    for (std::size_t d = 0; d < kDecks; ++d) bank.bank().remember_track_key(d, kKey);
    const bool glow = state.range(0) != 0;
    bank.set_style({0, std::nullopt, glow});  // the renderers' glow, as the program's settings give it
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    QString qml = "import QtQuick\nimport Nembra.Waveform\nWindow {\n color: 'black'; width: 1920; height: 1080\n";
    for (int i = 0; i < 6; ++i)
        qml +=
            QStringLiteral(" GlowWaveform { objectName: 'v%1'; y: %2; width: 1920; height: 180; deck: %1; glow: %3 }\n")
                .arg(i)
                .arg(i * 180)
                .arg(glow ? "true" : "false");
    qml += "}\n";
    component.setData(qml.toUtf8(), QUrl("qrc:/bench.qml"));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        state.SkipWithError(component.errorString().toUtf8().constData());
        return;
    }
    std::vector<QQuickItem*> views;
    for (int i = 0; i < 6; ++i) {
        auto* v = root->findChild<QQuickItem*>(QStringLiteral("v%1").arg(i));
        v->setProperty("bank", QVariant::fromValue(&bank));
        views.push_back(v);
    }
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    window->show();
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    double fps = 0, cores = 0;
    for (auto _ : state) {
        frames = 0;
        const double cpu0 = cpu_seconds();
        QElapsedTimer clock;
        clock.start();
        // The decks' times, as the controller's refresh tick (30 ms) gives them.
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double t = 30.0 + clock.elapsed() / 1000.0;
            for (int i = 0; i < 6; ++i) views[i]->setProperty("position", t + i * 7.0);
        });
        tick.start(30);
        QEventLoop loop;
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = clock.elapsed() / 1000.0;
        fps = frames / wall;
        cores = (cpu_seconds() - cpu0) / wall;
    }
    state.counters["fps"] = fps;
    state.counters["process_cores"] = cores;
    const char* lp = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string(software_road() ? "software" : "gpu") + " LP_NUM_THREADS=" + (lp ? lp : "unset"));
}
BENCHMARK(BM_SixDecksScrolling)->Arg(0)->Arg(1)->ArgName("glow")->Iterations(1)->Unit(benchmark::kSecond);
#endif

}  // namespace

BENCHMARK_MAIN();
