#include "audio/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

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

namespace {
constexpr double kRestartNs = 250e6;
constexpr double kTimeConstantNs = 200e6;  // of the correction towards the steady clock
}  // namespace

std::int64_t SampleClock::begin_block(std::int64_t now_ns, std::size_t frames) {
    const double error = static_cast<double>(now_ns - origin_ns_) - next_ns_;  // > 0: the samples are late
    if (!started_ || !(std::fabs(error) <= kRestartNs)) {
        started_ = true;
        origin_ns_ = now_ns;
        next_ns_ = 0.0;
        base_ns_ = ns_per_sample_ = nominal_ns_;
    } else if (frames > 0) {
        // A critically damped second-order loop: the spacing follows the drift, the error decays
        // with the time constant and no block starts anywhere but where the last one ended.
        // Past the bounds it works the error off at the bounded speed, and the drift estimate
        // waits meanwhile: a stalled stream is no drift.
        const double n = static_cast<double>(frames);
        const double g = std::clamp(2.0 * n * nominal_ns_ / kTimeConstantNs, 0.01, 0.5);
        const double lo = (1.0 - kMaxSpeedChange) * nominal_ns_, hi = (1.0 + kMaxSpeedChange) * nominal_ns_;
        const double wanted = base_ns_ + g * error / n;
        if (wanted >= lo && wanted <= hi) base_ns_ = std::clamp(base_ns_ + g * g / 4.0 * error / n, lo, hi);
        ns_per_sample_ = std::clamp(base_ns_ + g * error / n, lo, hi);
    }
    const double start = next_ns_;
    next_ns_ += ns_per_sample_ * static_cast<double>(frames);
    return origin_ns_ + std::llround(start);
}

Renderer::Renderer(std::shared_ptr<OutputState> state, std::shared_ptr<const core::Seqlock<msg::AudioClock>> clock,
                   std::shared_ptr<const core::Seqlock<msg::ClockLine>> live_clock, double sample_rate, double fps,
                   std::size_t max_block, double output_latency, std::span<const float> click_a,
                   std::span<const float> click_b)
    : state_(std::move(state)),
      clock_(std::move(clock)),
      live_clock_(std::move(live_clock)),
      sample_clock_(sample_rate),
      latency_ns_(std::isfinite(output_latency) ? std::llround(std::clamp(output_latency, 0.0, 10.0) * 1e9) : 0),
      ltc_a_(sample_rate, fps),
      ltc_b_(sample_rate, fps),
      metronome_(resample(click_a, kClickSourceRate, static_cast<std::uint32_t>(sample_rate)),
                 resample(click_b, kClickSourceRate, static_cast<std::uint32_t>(sample_rate)), sample_rate),
      max_block_(std::max<std::size_t>(max_block, 1)),
      a_(max_block_),
      b_(max_block_),
      m_(max_block_) {}

void Renderer::render(float* out, std::size_t frames, std::size_t channels) {
    render(out, frames, channels, msg::steady_ns(std::chrono::steady_clock::now()));
}

void Renderer::render(float* out, std::size_t frames, std::size_t channels, std::int64_t now_ns) {
    const std::int64_t t0 = sample_clock_.begin_block(now_ns, frames) + latency_ns_;
    const double spacing = sample_clock_.ns_per_sample();
    // A host may hand over more frames than announced: work through them in pieces.
    std::size_t done = 0;
    while (frames > 0) {
        const std::size_t n = std::min(frames, max_block_);
        render_block(out, n, channels, t0 + std::llround(static_cast<double>(done) * spacing));
        out += n * channels;
        frames -= n;
        done += n;
    }
}

namespace {
constexpr std::uint8_t kDeckCount = 6;  // a live deck is one of 1..6

template <typename Generator>
void report(LtcReport& r, const Generator& g, bool on) {
    r.status.store(on ? g.status() : LtcStatus::Off, std::memory_order_relaxed);
    if (on && g.status() == LtcStatus::Sending)
        r.packed.store(pack_fields(g.current_fields()), std::memory_order_relaxed);
}
void scale(std::span<float> s, float gain) {
    for (auto& v : s) v *= gain;
}
float clamp_gain(float g) { return std::isnan(g) ? 0.0f : std::clamp(g, 0.0f, 1.0f); }
}  // namespace

void Renderer::render_block(float* out, std::size_t frames, std::size_t channels, std::int64_t t0_ns) {
    const auto& p = state_->params;
    // Never waits for the writer: during a store the block uses the record read before.
    if (auto c = clock_->try_load()) last_clock_ = *c;
    if (auto l = live_clock_->try_load()) last_line_ = *l;
    const msg::AudioClock& d = last_clock_;
    std::span<float> a(a_.data(), frames), b(b_.data(), frames), m(m_.data(), frames);

    const bool ltc_on = p.ltc_on.load(std::memory_order_relaxed);
    const bool metro_on = p.metronome_on.load(std::memory_order_relaxed);
    const float ltc_gain = clamp_gain(p.ltc_gain.load(std::memory_order_relaxed));

    // The generators run even when switched off, so switching on continues rather than jumps.
    // The line's hold limits prediction at the moment it is read; this block is read now but
    // heard up to the output latency and its own length later, so the hold moves by as much.
    msg::ClockLine line = last_line_;
    const auto ahead = latency_ns_ + std::llround(static_cast<double>(frames) * sample_clock_.ns_per_sample());
    line.hold_ns =
        line.hold_ns > std::numeric_limits<std::int64_t>::max() - ahead ? line.hold_ns : line.hold_ns + ahead;
    ltc_a_.render(a, line, line.live_deck >= 1 && line.live_deck <= kDeckCount, t0_ns, sample_clock_.ns_per_sample());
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
