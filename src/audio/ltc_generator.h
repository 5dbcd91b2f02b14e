#pragma once
// LTC audio for one timecode source. The source's time is sampled once per block; between updates
// the generator runs on at the source's pitch, and small disagreements (a late network update, a
// slightly different clock) keep the frame sequence continuous. A larger difference re-locks to the
// source; a source that stops changing goes silent.
#include <cstdint>
#include <span>
#include <vector>

#include "settings/timecode_text.h"

struct LTCEncoder;

namespace nv::audio {

enum class LtcStatus : std::uint8_t { Off, Sending, Silent };

struct LtcInput {
    double time = 0.0;   // seconds, offsets included
    double pitch = 1.0;  // playback speed, 1.0 = normal
    bool valid = false;  // false: no source at all
};

class LtcGenerator {
public:
    // A source that has not changed for this long counts as stopped.
    static constexpr double kHoldSeconds = 0.5;

    LtcGenerator(double sample_rate, double fps);
    ~LtcGenerator();
    LtcGenerator(const LtcGenerator&) = delete;
    LtcGenerator& operator=(const LtcGenerator&) = delete;

    // Fills `out` with LTC (amplitude about ±1) or silence. Allocates nothing.
    void render(std::span<float> out, const LtcInput& input);

    LtcStatus status() const { return status_; }
    // Labels of the frame being sent (meaningful while Sending).
    settings::TimecodeFields current_fields() const { return fields_; }

private:
    void start_frame(double time_at_frame);
    bool source_alive(const LtcInput& input);

    LTCEncoder* encoder_ = nullptr;
    double sample_rate_;
    double fps_;
    std::vector<float> frame_;  // the encoded frame being played
    std::size_t frame_size_ = 0;
    std::size_t frame_pos_ = 0;

    std::uint64_t sample_pos_ = 0;  // samples rendered since creation
    bool have_value_ = false;
    bool moving_ = false;
    double last_value_ = 0.0;
    double anchor_time_ = 0.0;
    std::uint64_t anchor_sample_ = 0;
    double pitch_ = 1.0;

    bool running_ = false;
    std::int64_t last_frame_ = -1;
    LtcStatus status_ = LtcStatus::Silent;
    settings::TimecodeFields fields_;
};

}  // namespace nv::audio
