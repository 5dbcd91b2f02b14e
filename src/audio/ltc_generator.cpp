#include "audio/ltc_generator.h"

#include <algorithm>
#include <cmath>

#include "audio/ltc_labels.h"
#include "core/saturate_cast.h"

namespace nv::audio {

namespace {

LTC_TV_STANDARD standard_for(double fps) {
    if (fps < 24.5) return LTC_TV_FILM_24;
    if (fps < 27.5) return LTC_TV_625_50;
    return LTC_TV_525_60;
}

// Frames at 29.97 are real frames; the drop-frame labels come from frames_to_fields.
double encoder_fps(double fps) { return settings::is_drop_frame_rate(fps) ? 30000.0 / 1001.0 : fps; }

}  // namespace

LtcGenerator::LtcGenerator(double sample_rate, double fps) : sample_rate_(sample_rate), fps_(fps) {
    encoder_ = ltc_encoder_create(sample_rate, encoder_fps(fps), standard_for(fps), 0);
    if (encoder_) ltc_encoder_set_volume(encoder_, -1.0);
    frame_.resize(encoder_ ? ltc_encoder_get_buffersize(encoder_) : 0);
}

LtcGenerator::~LtcGenerator() {
    if (encoder_) ltc_encoder_free(encoder_);
}

bool LtcGenerator::source_alive(const LtcInput& input) {
    if (!input.valid || !std::isfinite(input.time)) {
        have_value_ = false;
        moving_ = false;
        return false;
    }
    if (!have_value_ || input.time != last_value_) {
        // A new value: the source is moving; extrapolate from here.
        const bool first = !have_value_;
        have_value_ = true;
        last_value_ = input.time;
        anchor_time_ = input.time;
        anchor_sample_ = sample_pos_;
        moving_ = !first;  // one value alone does not show a moving source
    }
    if (!moving_) return false;
    pitch_ = std::isfinite(input.pitch) ? std::clamp(input.pitch, 0.0, 4.0) : 1.0;
    return static_cast<double>(sample_pos_ - anchor_sample_) <= kHoldSeconds * sample_rate_;
}

void LtcGenerator::start_frame(double time_at_frame) {
    const double exact = std::max(time_at_frame, 0.0) * (settings::is_drop_frame_rate(fps_) ? 30000.0 / 1001.0 : fps_);
    const auto target = core::saturate_cast<std::int64_t>(std::floor(exact + 1e-6));
    std::int64_t next = target;
    // Within a frame behind or two ahead of where the sequence would be anyway: stay continuous.
    if (running_ && last_frame_ >= 0 && target >= last_frame_ - 1 && target <= last_frame_ + 2) next = last_frame_ + 1;
    last_frame_ = next;
    running_ = true;

    const double label_fps = fps_;
    fields_ = ltc_fields(static_cast<std::uint64_t>(next), label_fps);
    SMPTETimecode tc = ltc_timecode(fields_);
    ltc_encoder_set_timecode(encoder_, &tc);
    ltc_encoder_encode_frame(encoder_);
    ltcsnd_sample_t* buf = nullptr;
    const int n = ltc_encoder_get_bufferptr(encoder_, &buf, 1);
    frame_size_ = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), frame_.size());
    for (std::size_t i = 0; i < frame_size_; ++i) frame_[i] = (static_cast<float>(buf[i]) - 128.0f) / 127.0f;
    frame_pos_ = 0;
}

void LtcGenerator::render(std::span<float> out, const LtcInput& input) {
    const bool alive = encoder_ && source_alive(input);
    if (!alive) {
        if (running_) {
            running_ = false;
            frame_pos_ = frame_size_ = 0;
            ltc_encoder_reset(encoder_);
        }
        std::fill(out.begin(), out.end(), 0.0f);
        status_ = LtcStatus::Silent;
        sample_pos_ += out.size();
        return;
    }
    std::size_t i = 0;
    while (i < out.size()) {
        if (frame_pos_ >= frame_size_) {
            const double t =
                anchor_time_ + static_cast<double>(sample_pos_ + i - anchor_sample_) / sample_rate_ * pitch_;
            start_frame(t);
            if (frame_size_ == 0) break;
        }
        const std::size_t n = std::min(out.size() - i, frame_size_ - frame_pos_);
        std::copy_n(frame_.data() + frame_pos_, n, out.data() + i);
        frame_pos_ += n;
        i += n;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(i), out.end(), 0.0f);
    status_ = LtcStatus::Sending;
    sample_pos_ += out.size();
}

}  // namespace nv::audio
