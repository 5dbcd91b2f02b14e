#pragma once
// Items of the track log's channel: what deck processing saw, written to the track log file.
#include <cstdint>
#include <string>
#include <variant>

namespace nv::msg {

namespace track_log {
struct TrackLoaded {
    std::string artist;
    std::string title;
    std::uint8_t deck = 0;
    bool operator==(const TrackLoaded&) const = default;
};
struct Position {
    double position = 0.0;
    double length = 0.0;
    double bpm = 0.0;
    double pitch = 0.0;
    std::uint8_t deck = 0;
    std::uint8_t beat = 0;
    bool playing = false;
    bool operator==(const Position&) const = default;
};
struct Mixer {
    double upfader_a = 0.0, upfader_b = 0.0, upfader_c = 0.0, upfader_d = 0.0;
    double crossfader = 0.0;
    bool operator==(const Mixer&) const = default;
};
}  // namespace track_log

using TrackLogMessage = std::variant<track_log::TrackLoaded, track_log::Position, track_log::Mixer>;

}  // namespace nv::msg
