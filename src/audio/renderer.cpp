#include "audio/renderer.h"

#include <algorithm>
#include <cmath>

#include "audio/clicks.h"
#include "audio/routing.h"

namespace nv::audio {

std::uint32_t pack_fields(const settings::TimecodeFields& f) {
    return (std::min(f.hours, 255u) << 24) | (std::min(f.minutes, 255u) << 16) | (std::min(f.seconds, 255u) << 8) |
           std::min(f.frames, 255u);
}

settings::TimecodeFields unpack_fields(std::uint32_t p) {
    return {p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
}

Renderer::Renderer(std::shared_ptr<OutputState> state, std::shared_ptr<const core::Seqlock<msg::AudioClock>> clock,
                   double sample_rate, double fps, std::size_t max_block, std::span<const float> click_a,
                   std::span<const float> click_b)
    : state_(std::move(state)),
      clock_(std::move(clock)),
      ltc_a_(sample_rate, fps),
      ltc_b_(sample_rate, fps),
      metronome_(resample(click_a, kClickSourceRate, static_cast<std::uint32_t>(sample_rate)),
                 resample(click_b, kClickSourceRate, static_cast<std::uint32_t>(sample_rate)), sample_rate),
      max_block_(std::max<std::size_t>(max_block, 1)),
      a_(max_block_),
      b_(max_block_),
      m_(max_block_) {}

void Renderer::render(float* out, std::size_t frames, std::size_t channels) {
    // A host may hand over more frames than announced: work through them in pieces.
    while (frames > 0) {
        const std::size_t n = std::min(frames, max_block_);
        render_block(out, n, channels);
        out += n * channels;
        frames -= n;
    }
}

namespace {
constexpr std::uint8_t kDeckCount = 6;  // a live deck is one of 1..6

void report(LtcReport& r, const LtcGenerator& g, bool on) {
    r.status.store(on ? g.status() : LtcStatus::Off, std::memory_order_relaxed);
    if (on && g.status() == LtcStatus::Sending)
        r.packed.store(pack_fields(g.current_fields()), std::memory_order_relaxed);
}
void scale(std::span<float> s, float gain) {
    for (auto& v : s) v *= gain;
}
float clamp_gain(float g) { return std::isnan(g) ? 0.0f : std::clamp(g, 0.0f, 1.0f); }
}  // namespace

void Renderer::render_block(float* out, std::size_t frames, std::size_t channels) {
    const auto& p = state_->params;
    // Never waits for the writer: during a store the block uses the record read before.
    if (auto c = clock_->try_load()) last_clock_ = *c;
    const msg::AudioClock& d = last_clock_;
    std::span<float> a(a_.data(), frames), b(b_.data(), frames), m(m_.data(), frames);

    const bool ltc_on = p.ltc_on.load(std::memory_order_relaxed);
    const bool metro_on = p.metronome_on.load(std::memory_order_relaxed);
    const float ltc_gain = clamp_gain(p.ltc_gain.load(std::memory_order_relaxed));

    // The generators run even when switched off, so switching on continues rather than jumps.
    ltc_a_.render(a, LtcInput{d.live_time, d.live_pitch, d.live_deck >= 1 && d.live_deck <= kDeckCount});
    ltc_b_.render(b, LtcInput{d.timecode_b_time, d.timecode_b_pitch, d.timecode_b_valid});
    metronome_.render(m, BeatInput{d.live_beat, d.live_bpm}, p.metronome_offset.load(std::memory_order_relaxed));
    report(state_->ltc_a, ltc_a_, ltc_on);
    report(state_->ltc_b, ltc_b_, ltc_on);

    scale(a, ltc_on ? ltc_gain : 0.0f);
    scale(b, ltc_on ? ltc_gain : 0.0f);
    scale(m, metro_on ? clamp_gain(p.metronome_gain.load(std::memory_order_relaxed)) : 0.0f);

    const SourceBlock sources[] = {
        {a, p.ltc_mask.load(std::memory_order_relaxed)},
        {b, p.ltc_b_mask.load(std::memory_order_relaxed)},
        {m, p.metronome_mask.load(std::memory_order_relaxed)},
    };
    route(std::span<float>(out, frames * channels), channels, sources);
}

}  // namespace nv::audio
