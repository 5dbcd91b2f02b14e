#include "deck/frame_split.h"

#include <algorithm>
#include <cmath>

#include "core/saturate_cast.h"
#include "settings/timecode_text.h"

namespace nv::deck {

std::int64_t floor_frames(double seconds, double rate) {
    return core::saturate_cast<std::int64_t>(std::floor(seconds * rate));
}

FrameSplit split_frames(std::int64_t total, double rate) {
    const auto fields = settings::frames_to_fields(static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0)), rate);
    auto u8 = [](std::uint32_t v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255)); };
    return FrameSplit{total, u8(fields.hours), u8(fields.minutes), u8(fields.seconds), u8(fields.frames)};
}

}  // namespace nv::deck
