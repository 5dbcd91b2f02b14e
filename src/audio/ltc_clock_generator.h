#pragma once
// LTC audio that carries the frames of the live clock. Every sample is placed on the clock: the
// waveform at a sample is the biphase code of the clock's frame at that sample's instant, at the
// phase the clock has reached within that frame. Frame edges therefore fall where the clock crosses
// a frame boundary, frames shorten and lengthen with the clock's speed, and no label is skipped or
// repeated while the clock runs. A jump waits for the next boundary of the new line (half a frame
// of one label and half of another would read as a label nobody sent). A stopped clock repeats its
// frame for the hold time, then goes silent.
#include <array>
#include <cstdint>
#include <span>

#include "audio/ltc_generator.h"
#include "msg/clock_line.h"
#include "settings/timecode_text.h"

namespace nv::audio {

class LtcClockGenerator {
public:
    // A clock that has stopped repeats its frame this long, then goes silent.
    static constexpr double kHoldSeconds = LtcGenerator::kHoldSeconds;

    LtcClockGenerator(double sample_rate, double fps);

    // Fills `out`: sample i leaves the output at t0_ns + i × ns_per_sample. `active` false: no
    // source at all (silence at once). Allocates nothing.
    void render(std::span<float> out, const msg::ClockLine& line, bool active, std::int64_t t0_ns,
                double ns_per_sample);

    LtcStatus status() const { return status_; }
    // Labels of the frame being sent (meaningful while Sending).
    settings::TimecodeFields current_fields() const { return fields_; }

private:
    enum class Mode : std::uint8_t {
        Silent,  // nothing to send
        Relock,  // moving, waiting for the clock's next frame boundary
        Locked,  // following the clock
        Still,   // stopped: the frame repeats at normal speed until the hold runs out
    };

    float sample(const msg::ClockLine& line, std::int64_t t);
    void start_frame(std::int64_t frame);
    float level_at(double phase) const;

    double sample_rate_;
    double fps_;         // label rate
    double frame_rate_;  // real frames per second (29.97 for drop-frame labels)
    float smoothing_;    // one-pole edge filter

    Mode mode_ = Mode::Silent;
    std::uint32_t epoch_ = 0;
    std::uint8_t deck_ = 0;
    bool have_prev_ = false;
    double prev_frames_ = 0.0;  // the clock in frames at the previous sample, as sent
    std::int64_t prev_t_ = 0;   // that sample's instant
    std::int64_t frame_ = -1;   // the frame being sent
    double phase_ = 0.0;        // 0..1 within it
    std::int64_t stopped_at_ns_ = 0;
    std::array<std::uint8_t, 80> bits_{};
    std::array<std::uint8_t, 81> ones_before_{};  // 1-bits in bits_[0..i)
    float level_ = 0.0f;

    LtcStatus status_ = LtcStatus::Silent;
    settings::TimecodeFields fields_;
};

}  // namespace nv::audio
