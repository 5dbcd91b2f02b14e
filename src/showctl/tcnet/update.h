#pragma once
// One item of the TCNet update channel: the deck data that reaches the master.
#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace nv::showctl::tcnet {

struct TcnetUpdate {
    struct Track {
        std::uint32_t deck = 0;  // 1 to 6; others are dropped
        std::string artist;
        std::string title;
    };
    struct Time {
        std::uint32_t deck = 0;
        double position = 0.0;  // seconds
        double length = 0.0;    // seconds
        double bpm = 0.0;
        double speed = 1.0;  // ratio, 1.0 normal
        std::uint8_t beat = 0;
        bool playing = false;  // carried for the sender's sake; the master derives state itself
    };
    struct Mixer {
        std::array<double, 4> channels{};  // 0.0 to 1.0
        double crossfader = 0.0;
    };

    std::variant<Track, Time, Mixer> value;
};

}  // namespace nv::showctl::tcnet
