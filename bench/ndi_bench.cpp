// The NDI frame on one core at 1920 x 1080 (run it under `taskset -c N`): render plus conversion
// for the plain layout (4 decks, UYVY) and the full layout (6 decks, UYVA) with each frame's p50
// and p99 and the share of a core the full layout takes at 30 fps; the conversions alone; RSS over
// 10,000 full frames. Decks hold 10-minute tracks (100 peaks a second) with a 128 bpm grid and
// 20 cues. Targets: p50 < 10 ms plain, < 14 ms full, p99 < 16.7 ms, conversion < 4 ms, RSS flat,
// < 40 % of a core at 30 fps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "waveform/ndi/pixel_format.h"
#include "waveform/ndi/render.h"
#include "waveform/ndi/sender_thread.h"

namespace {

using namespace nv::waveform;
using namespace nv::waveform::ndi;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

std::unique_ptr<NdiRenderState> make_state(std::uint32_t decks, bool full) {
    auto r = std::make_unique<NdiRenderState>();
    r->deck_count = decks;
    r->full_ui = full;
    NdiDeckWaveform w;
    w.channels = 1;
    w.rate = 44100;
    w.per_entry = 441;
    w.entries = 60000;
    for (int e = 0; e < w.entries; ++e) {
        const auto v = static_cast<std::int8_t>(20 + (e * 7) % 100);
        w.peaks.push_back({static_cast<std::int8_t>(-v), v});
        w.colours.push_back({static_cast<std::uint8_t>(e % 255), 200, 80, 255});
    }
    std::vector<nv::yrp_wire::BeatgridMarker> markers{{128.0f, 0.1f, false, 0}};
    std::vector<nv::yrp_wire::YrpCue> cues;
    for (int c = 0; c < 20; ++c)
        cues.push_back({30.0f * static_cast<float>(c), "Cue " + std::to_string(c), c % 2 == 0});
    for (std::size_t d = 0; d < 6; ++d) {
        auto& deck = r->decks[d];
        deck.waveform = w;
        deck.overview = build_overview(w);
        deck.waveform_vertices = build_waveform_vertices(w);
        deck.markers = markers;
        deck.beatgrid_vertices = build_beatgrid_vertices(w, markers);
        deck.cues = cues;
        deck.cue_vertices = build_cue_vertices(w, cues);
        r->deck_zoom[d] = *deck_zoom(w, 4.0f);
        r->deck_position[d] = r->shown_position[d] = 120.0 + 17.0 * static_cast<double>(d);
        r->deck_overlay[d].title = "Title " + std::to_string(d);
        r->deck_overlay[d].artist = "Artist " + std::to_string(d);
        r->deck_overlay[d].time_text = "00:02:0" + std::to_string(d) + ":00";
        r->deck_overlay[d].bpm = 128.0f;
        r->deck_overlay[d].is_live = d == 0;
    }
    return r;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long rss_kib() {
    long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
        std::fclose(f);
    }
    return kib;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

struct Frames {
    std::unique_ptr<NdiRenderState> state;
    NdiPixelMode mode;
    FrameScratch scratch;
    std::vector<std::uint8_t> out;

    Frames(std::uint32_t decks, bool full, NdiPixelMode m)
        : state(make_state(decks, full)), mode(m), out(std::size_t{kWidth} * kHeight * bytes_per_pixel(m)) {}

    void next() {
        for (auto& p : state->deck_position) p += 1.0 / 60.0;
        render_frame(*state, scratch, mode, out);
        benchmark::DoNotOptimize(out.data());
    }
};

// Each frame timed on its own: p50 and p99 in ms, and the share of one core at 30 frames a second.
void frames(benchmark::State& st, std::uint32_t decks, bool full, NdiPixelMode mode) {
    Frames f(decks, full, mode);
    f.next();  // the first frame loads the fonts
    std::vector<double> wall;
    double cpu = 0.0;
    for (auto _ : st) {
        const double c0 = thread_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        f.next();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        cpu += thread_cpu_seconds() - c0;
        st.SetIterationTime(took.count());
        wall.push_back(took.count() * 1e3);
    }
    st.counters["p50_ms"] = percentile(wall, 0.5);
    st.counters["p99_ms"] = percentile(wall, 0.99);
    st.counters["core_at_30fps"] = cpu / static_cast<double>(wall.size()) * 30.0;
}

void BM_PlainFourDecksUyvy(benchmark::State& st) { frames(st, 4, false, NdiPixelMode::Uyvy); }
void BM_FullSixDecksUyva(benchmark::State& st) { frames(st, 6, true, NdiPixelMode::Uyva); }

void convert(benchmark::State& st, NdiPixelMode mode) {
    std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4),
        out(std::size_t{kWidth} * kHeight * bytes_per_pixel(mode));
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 31);
    for (auto _ : st) {
        convert_frame(mode, rgba, kWidth, kHeight, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ConvertUyvy(benchmark::State& st) { convert(st, NdiPixelMode::Uyvy); }
void BM_ConvertUyva(benchmark::State& st) { convert(st, NdiPixelMode::Uyva); }

// RSS after 100 warm-up frames and its growth over 10,000 more full frames.
void BM_FullLayoutRss(benchmark::State& st) {
    Frames f(6, true, NdiPixelMode::Uyva);
    for (int i = 0; i < 100; ++i) f.next();
    const long before = rss_kib();
    for (auto _ : st) f.next();
    st.counters["rss_MB"] = static_cast<double>(before) / 1024.0;
    st.counters["rss_growth_kB"] = static_cast<double>(rss_kib() - before);
}

BENCHMARK(BM_PlainFourDecksUyvy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(600);
BENCHMARK(BM_FullSixDecksUyva)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(600);
BENCHMARK(BM_ConvertUyvy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertUyva)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullLayoutRss)->Unit(benchmark::kMillisecond)->Iterations(10000);

}  // namespace

BENCHMARK_MAIN();
