#pragma once
// What the audio callback needs of the decks, read as one record so that beat, tempo and
// time always belong together.
#include <cstdint>

namespace nv::msg {

struct AudioClock {
    double live_time = 0.0;
    double live_pitch = 1.0;
    std::uint8_t live_deck = 0;  // 0 = none
    double timecode_b_time = 0.0;
    double timecode_b_pitch = 1.0;
    bool timecode_b_valid = false;
    std::uint64_t live_beat = 0;
    double live_bpm = 0.0;
};

}  // namespace nv::msg
