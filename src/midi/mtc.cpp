#include "midi/mtc.h"

#include <algorithm>
#include <cmath>

#include "core/saturate_cast.h"
#include "settings/timecode_text.h"

namespace nv::midi {

namespace {

std::uint64_t frame_number(const msg::midi_out::Timecode& tc) {
    return settings::fields_to_frames({tc.hours, tc.minutes, tc.seconds, tc.frames}, mtc_fps(mtc_rate_code(tc.rate)));
}

// A late wake sends the quarter frames it missed, in order, up to one frame's worth; further behind
// the receiver is better served by a full frame than by a burst.
constexpr std::int64_t kMaxLateQuarters = 4;
// More than this many quarter frames due in one poll means the line moved under us.
constexpr int kMaxQuartersPerPoll = 8;

// The instant the line's position reaches `target` moving in `direction`; the anchor when it is
// already there, empty when the line stops short of it.
std::optional<std::int64_t> time_of_position(const msg::ClockLine& line, double target, int direction) {
    const std::int64_t a = line.anchor_ns;
    const std::int64_t hold = std::max(a, line.hold_ns);
    const std::int64_t slew_end = std::clamp(line.slew_end_ns, a, hold);
    struct Segment {
        std::int64_t from, to;
        double rate;
    };
    const Segment segments[] = {{a, slew_end, line.slew_rate}, {slew_end, hold, line.rate}};
    double p0 = line.anchor_position;
    if (direction * (target - p0) <= 0.0) return a;
    for (const auto& seg : segments) {
        if (seg.to <= seg.from) continue;
        const double span = static_cast<double>(seg.to - seg.from);
        const double p1 = p0 + seg.rate * 1e-9 * span;
        if (direction * (target - p1) <= 0.0 && direction * seg.rate > 0.0) {
            const double dt = std::ceil((target - p0) / seg.rate * 1e9);
            return dt >= span ? seg.to : seg.from + std::max<std::int64_t>(static_cast<std::int64_t>(dt), 0);
        }
        p0 = p1;
    }
    return std::nullopt;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

msg::midi_out::Timecode timecode_of(std::int64_t frame, double fps) {
    const auto f = settings::frames_to_fields(static_cast<std::uint64_t>(std::max<std::int64_t>(frame, 0)), fps);
    return {core::saturate_cast<std::uint8_t>(f.hours), static_cast<std::uint8_t>(f.minutes),
            static_cast<std::uint8_t>(f.seconds), static_cast<std::uint8_t>(f.frames),
            core::saturate_cast<std::uint8_t>(fps)};
}

}  // namespace

std::uint8_t mtc_rate_code(std::uint8_t rate) {
    if (rate <= 24) return 0;
    if (rate == 25) return 1;
    if (rate < 30) return 2;
    return 3;
}

double mtc_fps(std::uint8_t code) {
    switch (code) {
        case 0:
            return 24.0;
        case 1:
            return 25.0;
        case 2:
            return 29.97;
        default:
            return 30.0;
    }
}

Bytes full_frame_message(const msg::midi_out::Timecode& tc) {
    const auto hr = static_cast<std::uint8_t>((mtc_rate_code(tc.rate) << 5) | (tc.hours % 24));
    return {0xF0,
            0x7F,
            0x7F,
            0x01,
            0x01,
            hr,
            static_cast<std::uint8_t>(tc.minutes & 0x3F),
            static_cast<std::uint8_t>(tc.seconds & 0x3F),
            static_cast<std::uint8_t>(tc.frames & 0x1F),
            0xF7};
}

Bytes quarter_frame_message(const msg::midi_out::Timecode& tc, int piece) {
    const std::uint8_t hours = tc.hours % 24;
    std::uint8_t nibble = 0;
    switch (piece) {
        case 0:
            nibble = tc.frames & 0x0F;
            break;
        case 1:
            nibble = (tc.frames >> 4) & 0x01;
            break;
        case 2:
            nibble = tc.seconds & 0x0F;
            break;
        case 3:
            nibble = (tc.seconds >> 4) & 0x03;
            break;
        case 4:
            nibble = tc.minutes & 0x0F;
            break;
        case 5:
            nibble = (tc.minutes >> 4) & 0x03;
            break;
        case 6:
            nibble = hours & 0x0F;
            break;
        default:
            nibble = static_cast<std::uint8_t>(((hours >> 4) & 0x01) | (mtc_rate_code(tc.rate) << 1));
            break;
    }
    return {0xF1, static_cast<std::uint8_t>(((piece & 0x07) << 4) | nibble)};
}

std::vector<Bytes> MtcSender::on_timecode(const msg::midi_out::Timecode& tc, TimePoint now) {
    // Quarter frames still waiting belong to the previous frame: they go out now, in order.
    std::vector<Bytes> now_out = take_due(TimePoint::max());

    const bool continuous =
        last_ && mtc_rate_code(last_->rate) == mtc_rate_code(tc.rate) && frame_number(tc) == frame_number(*last_) + 1;
    last_ = tc;
    if (!continuous) {
        now_out.push_back(full_frame_message(tc));
        upper_next_ = false;
    }
    const auto quarter =
        std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / mtc_fps(mtc_rate_code(tc.rate)) / 4.0));
    int first_piece = 0;
    if (upper_next_) {
        first_piece = 4;
    } else {
        sequence_ = tc;
    }
    upper_next_ = !upper_next_;
    for (int k = 0; k < 4; ++k)
        queue_.push_back({now + k * quarter, quarter_frame_message(sequence_, first_piece + k)});
    auto due = take_due(now);
    now_out.insert(now_out.end(), due.begin(), due.end());
    return now_out;
}

std::optional<TimePoint> MtcSender::next_deadline() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.front().at;
}

std::vector<Bytes> MtcSender::take_due(TimePoint now) {
    std::vector<Bytes> out;
    auto it = queue_.begin();
    for (; it != queue_.end() && it->at <= now; ++it) out.push_back(std::move(it->bytes));
    queue_.erase(queue_.begin(), it);
    return out;
}

std::vector<Bytes> MtcClock::poll(const msg::ClockLine& line, TimePoint now) {
    const double fps = line.frame_rate;
    const bool active = line.running && line.on_air && line.live_deck != 0 && std::isfinite(fps) && fps >= 1.0 &&
                        fps <= 1000.0 && std::isfinite(line.rate) && line.rate != 0.0;
    const std::int64_t now_ns = msg::steady_ns(now);
    if (!active) {
        std::vector<Bytes> out;
        // The clock learns of a stop after it may have carried a frame or so past it, and the
        // last sequence may be cut short: a stop on another frame than the one last told is
        // told once as a full frame, so a desk chasing MTC rests on the frame the deck stopped at.
        const bool stopped_here = !line.running && line.on_air && line.live_deck == deck_ && fps == fps_;
        if (synced_ && carried_ && stopped_here) {
            const std::int64_t frame = msg::frame_at(line, now_ns);
            if (frame != *carried_) out.push_back(full_frame_message(timecode_of(frame, fps_)));
        }
        reset();
        return out;
    }
    const int direction = line.rate > 0.0 ? 1 : -1;
    if (!synced_ || line.epoch != epoch_ || fps != fps_ || line.live_deck != deck_ || direction != direction_)
        return relocate(line, now_ns);
    // A wake far past the next deadline (a stalled thread) relocates instead of bursting.
    const auto q_now = static_cast<std::int64_t>(std::floor(msg::position_at(line, now_ns) * fps * 4.0));
    if (direction * (q_now - next_q_) >= kMaxLateQuarters) return relocate(line, now_ns);
    std::vector<Bytes> out;
    emit_due(line, now_ns, out);
    return out;
}

std::vector<Bytes> MtcClock::relocate(const msg::ClockLine& line, std::int64_t now_ns) {
    synced_ = true;
    epoch_ = line.epoch;
    fps_ = line.frame_rate;
    deck_ = line.live_deck;
    direction_ = line.rate > 0.0 ? 1 : -1;
    const std::int64_t frame = msg::frame_at(line, now_ns);
    std::vector<Bytes> out;
    out.push_back(full_frame_message(timecode_of(frame, fps_)));
    carried_ = frame;
    if (direction_ > 0) {
        // The sequence starts with piece 0 at the next frame boundary (now, when the playhead is on one).
        const double frames = msg::position_at(line, now_ns) * fps_;
        origin_ = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(frames - 1e-6)));
        next_q_ = 4 * origin_;
    } else {
        // Backwards the pieces run 7 to 0, from the last quarter of the frame below.
        origin_ = frame - 2;
        next_q_ = 4 * frame - 1;
    }
    emit_due(line, now_ns, out);
    return out;
}

void MtcClock::emit_due(const msg::ClockLine& line, std::int64_t now_ns, std::vector<Bytes>& out) {
    deadline_ns_.reset();
    for (int i = 0; i <= kMaxQuartersPerPoll; ++i) {
        if (next_q_ < 0) return;  // before zero: nothing to describe
        // Forwards quarter q begins at its boundary q; backwards once the playhead drops below q + 1.
        const double boundary = static_cast<double>(direction_ > 0 ? next_q_ : next_q_ + 1) / (4.0 * fps_);
        const auto at = time_of_position(line, boundary, direction_);
        if (!at) return;
        if (*at > now_ns || i == kMaxQuartersPerPoll) {
            deadline_ns_ = std::max(*at, now_ns);
            return;
        }
        out.push_back(quarter(next_q_));
        // A receiver knows a label once its sequence is complete: the frame its last piece went out in.
        const std::int64_t r = next_q_ - 4 * origin_;
        if (r - 8 * floor_div(r, 8) == (direction_ > 0 ? 7 : 0)) carried_ = floor_div(next_q_, 4);
        next_q_ += direction_;
    }
}

Bytes MtcClock::quarter(std::int64_t q) const {
    const std::int64_t r = q - 4 * origin_;
    const int piece = static_cast<int>(r - 8 * floor_div(r, 8));
    const std::int64_t label = std::max<std::int64_t>(0, origin_ + 2 * floor_div(r, 8));
    return quarter_frame_message(timecode_of(label, fps_), piece);
}

std::optional<TimePoint> MtcClock::next_deadline() const {
    if (!deadline_ns_) return std::nullopt;
    return TimePoint(std::chrono::nanoseconds(*deadline_ns_));
}

void MtcClock::reset() {
    synced_ = false;
    carried_.reset();
    deadline_ns_.reset();
}

void MtcSender::reset() {
    queue_.clear();
    last_.reset();
    upper_next_ = false;
}

}  // namespace nv::midi
