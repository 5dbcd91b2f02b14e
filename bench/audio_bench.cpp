// Audio callback cost per buffer at 48 kHz / 128 frames (2 channels) with LTC A, LTC B and the
// metronome on, sources moving and a beat every half second. A buffer lasts 2.67 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>

#include "audio/audio_manager.h"
#include "audio/clicks.h"
#include "audio/renderer.h"

namespace {

void BM_AudioCallback(benchmark::State& state) {
    auto clock = std::make_shared<nv::audio::AudioClockCell>();
    auto live = std::make_shared<nv::audio::ClockLineCell>();
    auto out = std::make_shared<nv::audio::OutputState>();
    auto& p = out->params;
    p.ltc_on = true;
    p.metronome_on = true;
    p.ltc_mask = 0b01;
    p.ltc_b_mask = 0b10;
    p.metronome_mask = 0b11;
    nv::msg::AudioClock deck{.live_deck = 1, .timecode_b_valid = true, .live_bpm = 120.0};
    const std::int64_t t0 = 1'000'000'000;
    live->store(nv::msg::ClockLine{.anchor_ns = t0,
                                   .anchor_position = 100.0,
                                   .slew_end_ns = t0,
                                   .rate = 1.0,
                                   .hold_ns = std::numeric_limits<std::int64_t>::max(),
                                   .frame_rate = 29.97,
                                   .epoch = 1,
                                   .live_deck = 1,
                                   .running = true});
    const auto a = nv::audio::click_a();
    const auto b = nv::audio::click_b();
    constexpr std::size_t kFrames = 128;
    nv::audio::Renderer renderer(out, clock, live, 48000.0, 29.97, kFrames, 0.0, a, b);
    std::vector<float> buffer(kFrames * 2);
    std::uint64_t n = 0;
    for (auto _ : state) {
        const double t = 100.0 + static_cast<double>(n) * kFrames / 48000.0;
        deck.live_time = t;
        deck.timecode_b_time = t + 50.0;
        deck.live_beat = (n / 188) % 4 + 1;  // every 0.5 s
        clock->store(deck);
        renderer.render(buffer.data(), kFrames, 2, t0 + static_cast<std::int64_t>(t * 1e9) - 100'000'000'000);
        benchmark::DoNotOptimize(buffer.data());
        ++n;
    }
    state.counters["buffer_ms"] = kFrames / 48.0;
}
BENCHMARK(BM_AudioCallback);

}  // namespace

BENCHMARK_MAIN();
