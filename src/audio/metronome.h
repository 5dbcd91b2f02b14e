#pragma once
// Metronome clicks from the live deck's beat: click A on the first beat of the bar, click B on the
// others. A beat is noticed at the start of the block in which it changes; a positive offset delays
// the click, a negative one plays it that much before the beat predicted from the tempo.
#include <cstdint>
#include <span>
#include <vector>

namespace nv::audio {

struct BeatInput {
    std::uint64_t beat = 0;  // beat in the bar, 1 = first; 0 = unknown
    double bpm = 0.0;
};

class Metronome {
public:
    static constexpr std::uint64_t kBeatsPerBar = 4;

    // Clicks already at the output rate.
    Metronome(std::vector<float> click_a, std::vector<float> click_b, double sample_rate);

    // Mixes nothing in: writes the click signal (or zeros) to `out`. Allocates nothing.
    void render(std::span<float> out, const BeatInput& input, std::int32_t offset_samples);

private:
    struct Pending {
        std::uint64_t at = 0;
        bool first_beat = false;
        bool active = false;
    };
    void schedule(std::uint64_t at, bool first_beat);

    std::vector<float> click_a_;
    std::vector<float> click_b_;
    double sample_rate_;
    std::uint64_t sample_pos_ = 0;
    std::uint64_t last_beat_ = 0;
    static constexpr std::size_t kMaxPending = 4;
    Pending pending_[kMaxPending];
    const std::vector<float>* playing_ = nullptr;
    std::size_t play_pos_ = 0;
};

}  // namespace nv::audio
