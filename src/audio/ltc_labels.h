#pragma once
// The labels one LTC frame carries: LTC is a time of day, so hours wrap at 24.
#include <ltc.h>

#include <cstdint>

#include "settings/timecode_text.h"

namespace nv::audio {

inline settings::TimecodeFields ltc_fields(std::uint64_t frame, double fps) {
    auto fields = settings::frames_to_fields(frame, fps);
    fields.hours %= 24;
    return fields;
}

inline SMPTETimecode ltc_timecode(const settings::TimecodeFields& fields) {
    SMPTETimecode tc{};
    tc.hours = static_cast<unsigned char>(fields.hours);
    tc.mins = static_cast<unsigned char>(fields.minutes);
    tc.secs = static_cast<unsigned char>(fields.seconds);
    tc.frame = static_cast<unsigned char>(fields.frames);
    return tc;
}

}  // namespace nv::audio
