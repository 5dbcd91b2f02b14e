#include "audio/ltc_clock_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/ltc_labels.h"

namespace nv::audio {

namespace {

// The level libltc's encoder gives at -1 dBFS.
constexpr float kAmplitude = 0.8912509f;
// Edge rise time (10 % to 90 %) of the output.
constexpr double kRiseSeconds = 25e-6;
// How quickly the sent phase follows a line that moved under it, and how far it may be off before
// it follows at once (a re-lock).
constexpr double kFollowSeconds = 0.04;
constexpr double kFollowLimitFrames = 1.0;

LTC_TV_STANDARD standard_for(double fps) {
    if (fps < 24.5) return LTC_TV_FILM_24;
    if (fps < 27.5) return LTC_TV_625_50;
    return LTC_TV_525_60;
}

double speed_at(const msg::ClockLine& line, std::int64_t t) {
    return t < line.slew_end_ns && line.slew_end_ns > line.anchor_ns ? line.slew_rate : line.rate;
}

// Whether the line's position changes at `t`.
bool moving_at(const msg::ClockLine& line, std::int64_t t) {
    const double speed = speed_at(line, t);
    return line.running && t < line.hold_ns && speed != 0.0 && std::isfinite(speed);
}

// The line's position at `t`. A sample a little before the anchor (the callback's clock runs a
// little behind the writer's) continues the line backwards instead of standing still.
double position(const msg::ClockLine& line, std::int64_t t) {
    if (t >= line.anchor_ns) return msg::position_at(line, t);
    return line.anchor_position + speed_at(line, t) * 1e-9 * static_cast<double>(t - line.anchor_ns);
}

// Where a line that is not moving at `t` stopped: the hold counts from there.
std::int64_t stopped_since(const msg::ClockLine& line, std::int64_t t) {
    std::int64_t at = t;
    if (!line.running || line.rate == 0.0) at = line.slew_rate != 0.0 ? line.slew_end_ns : line.anchor_ns;
    return std::min({at, line.hold_ns, t});
}

}  // namespace

LtcClockGenerator::LtcClockGenerator(double sample_rate, double fps)
    : sample_rate_(sample_rate),
      fps_(fps),
      frame_rate_(settings::is_drop_frame_rate(fps) ? 30000.0 / 1001.0 : fps),
      smoothing_(static_cast<float>(1.0 - std::exp(-2.2 / (kRiseSeconds * sample_rate)))) {}

void LtcClockGenerator::start_frame(std::int64_t frame) {
    frame_ = frame;
    fields_ = ltc_fields(static_cast<std::uint64_t>(frame), fps_);
    SMPTETimecode tc = ltc_timecode(fields_);
    LTCFrame f;
    ltc_frame_reset(&f);
    f.dfbit = settings::is_drop_frame_rate(fps_) ? 1 : 0;
    // Sets the parity bit too: every frame then holds an even number of transitions and starts at
    // the same polarity, so the level is a function of the phase within the frame alone.
    ltc_time_to_frame(&f, &tc, standard_for(fps_), 0);
    unsigned char bytes[10];
    static_assert(sizeof(LTCFrame) >= sizeof bytes);  // the 80 bits in order, as the encoder reads them
    std::memcpy(bytes, &f, sizeof bytes);
    for (std::size_t i = 0; i < bits_.size(); ++i) {
        bits_[i] = (bytes[i / 8] >> (i % 8)) & 1;
        ones_before_[i + 1] = static_cast<std::uint8_t>(ones_before_[i] + bits_[i]);
    }
}

float LtcClockGenerator::level_at(double phase) const {
    // Biphase mark: a transition at every bit start, one more in the middle of a 1.
    const double cells = std::clamp(phase, 0.0, 1.0) * 80.0;
    const auto bit = std::min<std::size_t>(static_cast<std::size_t>(cells), 79);
    const bool second_half = cells - static_cast<double>(bit) >= 0.5;
    const unsigned transitions = static_cast<unsigned>(bit) + 1 + ones_before_[bit] + (bits_[bit] && second_half);
    return (transitions & 1) ? kAmplitude : -kAmplitude;
}

float LtcClockGenerator::sample(const msg::ClockLine& line, std::int64_t t) {
    const bool moving = moving_at(line, t);
    double frames = position(line, t) * frame_rate_;
    if (!std::isfinite(frames)) {
        mode_ = Mode::Silent;
        have_prev_ = false;
        level_ += smoothing_ * (0.0f - level_);
        return level_;
    }
    if (line.epoch != epoch_ || line.live_deck != deck_) {
        // A jump: a frame in progress belongs to the old line.
        epoch_ = line.epoch;
        deck_ = line.live_deck;
        have_prev_ = false;
        if ((mode_ == Mode::Locked || mode_ == Mode::Still) && !moving) {
            // Stopped, or moved while stopped: the hold starts again at the new position.
            mode_ = Mode::Still;
            stopped_at_ns_ = stopped_since(line, t);
        } else if (mode_ == Mode::Locked || (mode_ == Mode::Still && moving)) {
            mode_ = Mode::Relock;
        }
    }
    if (have_prev_ && moving) {
        // Small disagreements (a re-anchored line, a block heard later than the line was read) are
        // worked off over a few frames: a phase step of a few bits inside a frame garbles its label.
        const double dt = 1e-9 * static_cast<double>(t - prev_t_);
        const double predicted = prev_frames_ + speed_at(line, t) * frame_rate_ * dt;
        const double error = frames - predicted;
        if (std::fabs(error) < kFollowLimitFrames) frames = predicted + error * std::min(1.0, dt / kFollowSeconds);
    }
    const double prev = prev_frames_;
    const bool had_prev = have_prev_;
    prev_frames_ = frames;
    prev_t_ = t;
    have_prev_ = true;

    if (mode_ == Mode::Still && moving) mode_ = Mode::Relock;
    if (mode_ == Mode::Relock && !moving) mode_ = Mode::Silent;
    if (mode_ == Mode::Locked && !moving) {
        // Stopped: finish this frame at normal speed, then repeat the frame the clock stopped in.
        mode_ = Mode::Still;
        stopped_at_ns_ = stopped_since(line, t);
    }
    if (mode_ == Mode::Locked) {
        const double n = std::floor(frames);
        const double step = n - static_cast<double>(frame_);
        if (step == 1.0 || step == -1.0) {
            if (n < 0.0) {
                mode_ = Mode::Relock;
            } else {
                start_frame(static_cast<std::int64_t>(n));
            }
        } else if (step != 0.0) {
            mode_ = Mode::Relock;  // the line moved by more than a frame within one sample
        }
        if (mode_ == Mode::Locked) phase_ = frames - n;
    }
    if ((mode_ == Mode::Relock || mode_ == Mode::Silent) && moving && had_prev) {
        // Lock on where the clock crosses a frame boundary: the frame starts with its first bit.
        const double n = std::floor(frames);
        if (std::fabs(n - std::floor(prev)) == 1.0 && n >= 0.0 && n < 9.0e15) {
            start_frame(static_cast<std::int64_t>(n));
            phase_ = frames - n;
            mode_ = Mode::Locked;
        } else {
            mode_ = Mode::Relock;
        }
    }
    if (mode_ == Mode::Still) {
        if (static_cast<double>(t - stopped_at_ns_) >= kHoldSeconds * 1e9) {
            mode_ = Mode::Silent;
        } else {
            phase_ += frame_rate_ / sample_rate_;
            if (phase_ >= 1.0) {
                phase_ -= std::floor(phase_);
                start_frame(static_cast<std::int64_t>(std::clamp(std::floor(frames), 0.0, 9.0e15)));
            }
        }
    }
    const float target = mode_ == Mode::Locked || mode_ == Mode::Still ? level_at(phase_) : 0.0f;
    level_ += smoothing_ * (target - level_);
    return level_;
}

void LtcClockGenerator::render(std::span<float> out, const msg::ClockLine& line, bool active, std::int64_t t0_ns,
                               double ns_per_sample) {
    if (!active) {
        mode_ = Mode::Silent;
        have_prev_ = false;
        level_ = 0.0f;
        std::fill(out.begin(), out.end(), 0.0f);
        status_ = LtcStatus::Silent;
        return;
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = sample(line, t0_ns + static_cast<std::int64_t>(std::llround(static_cast<double>(i) * ns_per_sample)));
    // A relock lasts at most a frame: the source is still sending.
    status_ = mode_ == Mode::Silent ? LtcStatus::Silent : LtcStatus::Sending;
}

}  // namespace nv::audio
