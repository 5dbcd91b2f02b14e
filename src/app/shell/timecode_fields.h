#pragma once
// The four timecode fields a user types (hours, minutes, seconds, frames) as seconds.
#include <string_view>

namespace nv::shell {

// Each field is trimmed and read as an unsigned 32-bit decimal with at most one leading "+";
// anything else counts as 0. The frame count takes drop-frame labels at 29.97 and is 64-bit.
double timecode_to_seconds(std::string_view hours, std::string_view minutes, std::string_view seconds,
                           std::string_view frames, double frame_rate);

}  // namespace nv::shell
