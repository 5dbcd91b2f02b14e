#pragma once
// Timecode frames of a time at a frame rate: the total count (floored) and its labels, which at
// 29.97 are the drop-frame labels of the one shared implementation.
#include <cstdint>

namespace nv::deck {

struct FrameSplit {
    std::int64_t total = 0;
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;  // each clamped to 255
};

// floor(seconds × rate); NaN gives 0, out-of-range values saturate.
std::int64_t floor_frames(double seconds, double rate);

// Labels of frame `total` (negative counts as 0).
FrameSplit split_frames(std::int64_t total, double rate);

}  // namespace nv::deck
