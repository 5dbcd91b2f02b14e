#pragma once
// The body of the audio callback: LTC A from the live clock, LTC B from the Timecode B deck, the
// metronome from the live beat, each scaled by its gain and routed by its channel mask. The decks'
// values come from one record read once per block, the live clock from its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/ltc_clock_generator.h"
#include "audio/ltc_generator.h"
#include "audio/metronome.h"
#include "audio/output_state.h"
#include "core/seqlock.h"
#include "msg/audio_clock.h"
#include "msg/clock_line.h"

namespace nv::audio {

// Steady-clock instants of the samples the callback writes. The sample count carries the time from
// one block to the next, so the instants never step; the distance to the steady clock, read at
// every block, is worked off through the spacing of the samples, never more than a few percent
// off the nominal one (the sound card's clock and the steady clock drift apart, and a late
// callback must not tear a frame). Only an error of a quarter second (a stalled stream) starts over.
class SampleClock {
public:
    // How far the spacing may stray from the nominal one. A receiver tells a 0 from a 1 by a bit's
    // length against the bit clock it has learnt: a sudden change of a fifth tears the frame, one
    // of a few percent it follows. Unbounded, a callback 30 ms late would speed a block up by 30 %.
    static constexpr double kMaxSpeedChange = 0.05;

    explicit SampleClock(double sample_rate) : nominal_ns_(1e9 / sample_rate), ns_per_sample_(nominal_ns_) {}

    // The block of `frames` samples the callback started at `now_ns`: its first sample's instant.
    std::int64_t begin_block(std::int64_t now_ns, std::size_t frames);
    // Spacing of the samples of the current block.
    double ns_per_sample() const { return ns_per_sample_; }

private:
    double nominal_ns_;
    double base_ns_ = 0.0;  // tracked spacing, without the correction of the moment
    double ns_per_sample_;
    bool started_ = false;
    std::int64_t origin_ns_ = 0;
    double next_ns_ = 0.0;  // after origin_ns_: where the next block starts
};

class Renderer {
public:
    // Clicks at 44.1 kHz; they are resampled to `sample_rate` here. `output_latency` (seconds): how
    // much later than its callback a sample is heard; LTC A carries the live clock at that instant.
    Renderer(std::shared_ptr<OutputState> state, std::shared_ptr<const core::Seqlock<msg::AudioClock>> clock,
             std::shared_ptr<const core::Seqlock<msg::ClockLine>> live_clock, double sample_rate, double fps,
             std::size_t max_block, double output_latency, std::span<const float> click_a,
             std::span<const float> click_b);

    // Interleaved output of `frames` frames, the callback started now. Never allocates or locks.
    void render(float* out, std::size_t frames, std::size_t channels);
    // The same with the callback's start given (steady-clock nanoseconds).
    void render(float* out, std::size_t frames, std::size_t channels, std::int64_t now_ns);

private:
    void render_block(float* out, std::size_t frames, std::size_t channels, std::int64_t t0_ns);

    std::shared_ptr<OutputState> state_;
    std::shared_ptr<const core::Seqlock<msg::AudioClock>> clock_;
    std::shared_ptr<const core::Seqlock<msg::ClockLine>> live_clock_;
    msg::AudioClock last_clock_;  // kept while a store is in progress
    msg::ClockLine last_line_;    // likewise
    SampleClock sample_clock_;
    std::int64_t latency_ns_;
    LtcClockGenerator ltc_a_;
    LtcGenerator ltc_b_;
    Metronome metronome_;
    std::size_t max_block_;
    std::vector<float> a_, b_, m_;
};

}  // namespace nv::audio
