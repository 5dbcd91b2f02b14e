#include "midi/mtc.h"

#include <algorithm>

#include "settings/timecode_text.h"

namespace nv::midi {

namespace {

std::uint64_t frame_number(const msg::midi_out::Timecode& tc) {
    return settings::fields_to_frames({tc.hours, tc.minutes, tc.seconds, tc.frames}, mtc_fps(mtc_rate_code(tc.rate)));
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

void MtcSender::reset() {
    queue_.clear();
    last_.reset();
    upper_next_ = false;
}

}  // namespace nv::midi
