#include "deck/live_clock.h"

#include <algorithm>
#include <cmath>

namespace nv::deck {

namespace {

constexpr double kJumpFrames = 2.0;     // an error this large is a seek
constexpr double kSlewFrames = 4.0;     // a smaller one is worked off over this many frame periods
constexpr double kHoldIntervals = 1.5;  // prediction runs at most this many update intervals on
constexpr std::int64_t kMaxHoldNs = 250'000'000;
constexpr std::int64_t kStopAfterNs = 250'000'000;  // a position repeated this long is a stop,
constexpr int kStopRepeats = 2;                     // as is one reported unchanged twice more
constexpr std::int64_t kSilenceNs = 1'000'000'000;  // longer gaps say nothing about the update rate
constexpr double kSamePosition = 1e-6;              // seconds
constexpr double kNoPitch = 1e-6;  // a pitch this small is speed zero: the deck stands
constexpr std::int64_t kBoundaryMarginNs = 1'000;  // read a frame edge just after it, never just before

bool usable_frame_rate(double rate) { return std::isfinite(rate) && rate > 0.0; }

}  // namespace

double LiveClock::frame_period_s() const {
    return usable_frame_rate(line_.frame_rate) ? 1.0 / line_.frame_rate : 1.0 / 30.0;
}

std::int64_t LiveClock::hold_span_ns() const {
    // A deck seen playing before its update rate is known: give the next report the longest wait.
    if (interval_ns_ == 0) return kMaxHoldNs;
    const auto frame = static_cast<std::int64_t>(std::ceil(frame_period_s() * 1e9));
    const auto span = static_cast<std::int64_t>(kHoldIntervals * static_cast<double>(interval_ns_));
    return std::min(std::max(span, frame), kMaxHoldNs);
}

bool LiveClock::consistent_with_play(double delta, std::int64_t dt_ns, double pitch) const {
    const std::int64_t limit = interval_ns_ > 0 ? 2 * interval_ns_ : kMaxHoldNs;
    const double played = pitch * 1e-9 * static_cast<double>(std::clamp<std::int64_t>(dt_ns, 0, limit));
    return std::abs(delta) <= played + kJumpFrames * frame_period_s();
}

void LiveClock::jump(std::int64_t now_ns, double position, double rate) {
    line_.anchor_ns = now_ns;
    line_.anchor_position = position;
    line_.slew_rate = rate;
    line_.slew_end_ns = now_ns;
    line_.rate = rate;
    line_.hold_ns = rate != 0.0 ? now_ns + hold_span_ns() : now_ns;
    line_.running = rate != 0.0;
    ++line_.epoch;
}

void LiveClock::freeze(std::int64_t now_ns) { line_.hold_ns = std::clamp(now_ns, line_.anchor_ns, line_.hold_ns); }

void LiveClock::slew(std::int64_t now_ns, double error, double rate) {
    // Work the error off without a step; the line never turns round while doing so.
    const double span_s = kSlewFrames * frame_period_s();
    const double slew = rate + error / span_s;
    line_.anchor_position = msg::position_at(line_, now_ns);
    line_.anchor_ns = now_ns;
    line_.slew_rate = rate > 0.0 ? std::max(slew, 0.0) : std::min(slew, 0.0);
    line_.slew_end_ns = now_ns + static_cast<std::int64_t>(span_s * 1e9);
    line_.rate = rate;
    line_.hold_ns = now_ns + hold_span_ns();
    line_.running = true;
}

const msg::ClockLine& LiveClock::update(const ClockSample& sample) {
    ClockSample s = sample;
    s.now_ns = std::max(s.now_ns, line_.anchor_ns);  // the line never runs backwards in time
    if (!std::isfinite(s.pitch)) s.pitch = 1.0;
    const bool report = s.fresh && s.live_deck != 0 && std::isfinite(s.position);
    line_.frame_rate = s.frame_rate;
    line_.on_air = s.on_air;

    if (s.live_deck != line_.live_deck) {
        line_.live_deck = s.live_deck;
        have_report_ = false;
        repeats_ = 0;
        if (!report) {
            jump(s.now_ns, msg::position_at(line_, s.now_ns), 0.0);
            return line_;
        }
    }
    if (!report) return line_;

    if (!have_report_) {
        have_report_ = true;
        last_report_ns_ = s.now_ns;
        last_position_ = s.position;
        jump(s.now_ns, s.position, std::clamp(s.direction, -1, 1) * std::abs(s.pitch));
        return line_;
    }

    const std::int64_t dt = s.now_ns - last_report_ns_;
    if (dt > 0 && dt <= kSilenceNs) interval_ns_ = interval_ns_ == 0 ? dt : interval_ns_ + (dt - interval_ns_) / 4;
    const double delta = s.position - last_position_;

    if (std::abs(s.pitch) < kNoPitch) {
        // Speed zero is the sender's own word for a stop: frozen where it says, at once, also
        // when it moved the playhead in the same breath (a seek while stopped).
        repeats_ = 0;
        last_report_ns_ = s.now_ns;
        last_position_ = s.position;
        if (line_.running || std::abs(s.position - msg::position_at(line_, s.now_ns)) > kSamePosition)
            jump(s.now_ns, s.position, 0.0);
        return line_;
    }

    if (std::abs(delta) <= kSamePosition) {
        if (repeats_ == 0) unchanged_since_ns_ = last_report_ns_;
        repeats_ = std::min(repeats_ + 1, kStopRepeats);
        last_report_ns_ = s.now_ns;
        if (!line_.running) return line_;
        if (repeats_ >= kStopRepeats || s.now_ns - unchanged_since_ns_ >= kStopAfterNs)
            jump(s.now_ns, s.position, 0.0);  // stopped: frozen where the deck said it is
        else
            freeze(s.now_ns);  // perhaps stopped: carry nothing further
        return line_;
    }

    repeats_ = 0;
    last_report_ns_ = s.now_ns;
    last_position_ = s.position;
    const double speed = std::abs(s.pitch);
    const double direction = delta > 0.0 ? 1.0 : -1.0;

    if (!line_.running) {
        // A move that playing explains is a start; anything else is a seek while stopped.
        jump(s.now_ns, s.position, consistent_with_play(delta, dt, speed) ? direction * speed : 0.0);
        return line_;
    }
    const double line_direction = line_.rate > 0.0 ? 1.0 : -1.0;
    const double error = s.position - msg::position_at(line_, s.now_ns);
    if (std::abs(error) >= kJumpFrames * frame_period_s()) {
        // A move the other way that playing explains is a direction change, anything else a seek.
        const bool turned = direction != line_direction && consistent_with_play(delta, dt, speed);
        jump(s.now_ns, s.position, (turned ? direction : line_direction) * speed);
        return line_;
    }
    slew(s.now_ns, error, line_direction * speed);
    return line_;
}

std::optional<std::int64_t> next_frame_change_ns(const msg::ClockLine& line, std::int64_t now_ns) {
    const double rate = line.frame_rate;
    if (!usable_frame_rate(rate)) return std::nullopt;
    const std::int64_t hold = std::max(line.anchor_ns, line.hold_ns);
    if (now_ns >= hold) return std::nullopt;
    const std::int64_t frame = msg::frame_at(line, now_ns);
    const std::int64_t slew_end = std::clamp(line.slew_end_ns, line.anchor_ns, hold);
    struct Segment {
        std::int64_t from, to;
        double speed;
    };
    const Segment segments[] = {{std::max(now_ns, line.anchor_ns), slew_end, line.slew_rate},
                                {std::max(now_ns, slew_end), hold, line.rate}};
    for (const auto& seg : segments) {
        if (seg.from >= seg.to || seg.speed == 0.0) continue;
        // Forward the frame changes on reaching the next edge; backward on falling below its own.
        if (seg.speed < 0.0 && frame == 0) return std::nullopt;
        const double edge = static_cast<double>(seg.speed > 0.0 ? frame + 1 : frame) / rate;
        const double seconds = std::max((edge - msg::position_at(line, seg.from)) / seg.speed, 0.0);
        const double at = static_cast<double>(seg.from) + seconds * 1e9;
        if (at <= static_cast<double>(seg.to)) return static_cast<std::int64_t>(std::ceil(at)) + kBoundaryMarginNs;
    }
    return std::nullopt;
}

}  // namespace nv::deck
