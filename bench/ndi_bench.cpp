// The NDI frame on one core at 1920 x 1080: render plus conversion for the plain layout (4 decks,
// UYVY) and the full layout (6 decks, UYVA), and the conversion alone. Decks hold 10-minute
// tracks (100 peaks a second) with a 128 bpm grid and 20 cues.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "waveform/ndi/pixel_format.h"
#include "waveform/ndi/render.h"
#include "waveform/ndi/sender_thread.h"

namespace {

using namespace nv::waveform;
using namespace nv::waveform::ndi;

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
    std::vector<nv::yrp::BeatgridMarker> markers{{128.0f, 0.1f, false, 0}};
    std::vector<nv::yrp::YrpCue> cues;
    for (int c = 0; c < 20; ++c) cues.push_back({30.0f * static_cast<float>(c), "Cue " + std::to_string(c), c % 2 == 0});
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
    }
    return r;
}

void frame(benchmark::State& st, std::uint32_t decks, bool full, NdiPixelMode mode) {
    auto r = make_state(decks, full);
    FloatImage scratch;
    FullLayout layout;
    std::vector<std::uint8_t> rgba(1920u * 1080u * 4), out(1920u * 1080u * bytes_per_pixel(mode));
    for (auto _ : st) {
        for (auto& p : r->deck_position) p += 1.0 / 60.0;
        render_frame(*r, scratch, layout, rgba);
        convert_frame(mode, rgba, 1920, 1080, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_PlainFourDecksUyvy(benchmark::State& st) { frame(st, 4, false, NdiPixelMode::Uyvy); }
void BM_FullSixDecksUyva(benchmark::State& st) { frame(st, 6, true, NdiPixelMode::Uyva); }

void BM_ConvertUyvy(benchmark::State& st) {
    std::vector<std::uint8_t> rgba(1920u * 1080u * 4), out(1920u * 1080u * 2);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 31);
    for (auto _ : st) {
        convert_frame(NdiPixelMode::Uyvy, rgba, 1920, 1080, out);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_PlainFourDecksUyvy)->Unit(benchmark::kMillisecond)->ComputeStatistics("p99", [](const std::vector<double>& v) {
    auto s = v;
    std::sort(s.begin(), s.end());
    return s[static_cast<std::size_t>(0.99 * static_cast<double>(s.size() - 1))];
});
BENCHMARK(BM_FullSixDecksUyva)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertUyvy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
