#pragma once
// The body of the audio callback: LTC A from the live time, LTC B from the Timecode B deck, the
// metronome from the live beat, each scaled by its gain and routed by its channel mask. The decks'
// values come from one record read once per block.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "audio/ltc_generator.h"
#include "audio/metronome.h"
#include "audio/output_state.h"
#include "core/seqlock.h"
#include "msg/audio_clock.h"

namespace nv::audio {

class Renderer {
public:
    // Clicks at 44.1 kHz; they are resampled to `sample_rate` here.
    Renderer(std::shared_ptr<OutputState> state, std::shared_ptr<const core::Seqlock<msg::AudioClock>> clock,
             double sample_rate, double fps, std::size_t max_block, std::span<const float> click_a,
             std::span<const float> click_b);

    // Interleaved output of `frames` frames. Never allocates or locks.
    void render(float* out, std::size_t frames, std::size_t channels);

private:
    void render_block(float* out, std::size_t frames, std::size_t channels);

    std::shared_ptr<OutputState> state_;
    std::shared_ptr<const core::Seqlock<msg::AudioClock>> clock_;
    msg::AudioClock last_clock_;  // kept while a store is in progress
    LtcGenerator ltc_a_;
    LtcGenerator ltc_b_;
    Metronome metronome_;
    std::size_t max_block_;
    std::vector<float> a_, b_, m_;
};

}  // namespace nv::audio
