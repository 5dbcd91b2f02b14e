#include "audio/metronome.h"

#include <algorithm>
#include <cmath>

namespace nv::audio {

Metronome::Metronome(std::vector<float> click_a, std::vector<float> click_b, double sample_rate)
    : click_a_(std::move(click_a)), click_b_(std::move(click_b)), sample_rate_(sample_rate) {}

void Metronome::schedule(std::uint64_t at, bool first_beat) {
    for (auto& p : pending_) {
        if (!p.active) {
            p = Pending{at, first_beat, true};
            return;
        }
    }
    // More clicks waiting than beats can follow each other: keep the earliest ones.
}

void Metronome::render(std::span<float> out, const BeatInput& input, std::int32_t offset_samples) {
    const std::uint64_t start = sample_pos_;
    if (input.beat != last_beat_) {
        last_beat_ = input.beat;
        if (input.beat != 0) {
            if (offset_samples >= 0) {
                schedule(start + static_cast<std::uint64_t>(offset_samples), input.beat == 1);
            } else if (std::isfinite(input.bpm) && input.bpm > 0.0) {
                // Ahead of the beat: aim at the next beat predicted from the tempo.
                const double period = 60.0 / input.bpm * sample_rate_;
                const double at = static_cast<double>(start) + period + offset_samples;
                const auto when = at <= static_cast<double>(start) ? start : static_cast<std::uint64_t>(at);
                schedule(when, input.beat % kBeatsPerBar == 0);
            }
        }
    }

    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint64_t now = start + i;
        for (auto& p : pending_) {
            if (p.active && p.at <= now) {
                p.active = false;
                playing_ = p.first_beat ? &click_a_ : &click_b_;
                play_pos_ = 0;
            }
        }
        if (playing_ && play_pos_ < playing_->size()) {
            out[i] = (*playing_)[play_pos_++];
        } else {
            playing_ = nullptr;
            out[i] = 0.0f;
        }
    }
    sample_pos_ += out.size();
}

}  // namespace nv::audio
