#pragma once
// Timecode text HH:MM:SS:FF and the frame labels behind it. 29.97 fps uses SMPTE drop-frame
// labels here, and every output that shows or sends a 29.97 timecode takes its labels from here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nv::settings {

struct TimecodeFields {
    std::uint32_t hours = 0;
    std::uint32_t minutes = 0;
    std::uint32_t seconds = 0;
    std::uint32_t frames = 0;
    bool operator==(const TimecodeFields&) const = default;
};

bool is_drop_frame_rate(double fps);

// Frames per second as labelled: 24, 25, 30 (29.97 counts 30 labels a second).
std::uint32_t label_rate(double fps);

// Total frames for a time: seconds × rate, halves away from zero; NaN or negative → 0,
// capped at 4,294,967,295.
std::uint32_t total_frames(double seconds, double fps);

// Frame count → labels (drop-frame at 29.97; hours are not wrapped).
TimecodeFields frames_to_fields(std::uint64_t frames, double fps);

// Labels → frame count (inverse of frames_to_fields; fields have no range limits).
std::uint64_t fields_to_frames(const TimecodeFields& fields, double fps);

std::string format_timecode(double seconds, double fps);

// Four colon-separated fields of digits (a single leading '+' allowed); nothing else.
std::optional<double> parse_timecode_text(std::string_view text, double fps);

}  // namespace nv::settings
