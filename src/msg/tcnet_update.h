#pragma once
// Items of the TCNet master's ring, pushed by deck processing.
#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace nv::msg {

namespace tcnet_update {
struct Track {
    std::uint32_t deck = 0;  // 1 to 6; the master drops others
    std::string artist;
    std::string title;
    bool operator==(const Track&) const = default;
};
struct Time {
    std::uint32_t deck = 0;
    double position = 0.0;
    double length = 0.0;
    double bpm = 0.0;
    double speed = 1.0;  // ratio, 1.0 = normal
    std::uint8_t beat = 0;
    bool playing = false;  // carried for the sender's sake; the master derives state itself
    bool operator==(const Time&) const = default;
};
struct Mixer {
    std::array<double, 4> channels{};  // 1 to 4, 0.0 to 1.0
    double crossfader = 0.0;
    bool operator==(const Mixer&) const = default;
};
}  // namespace tcnet_update

using TcnetUpdate = std::variant<tcnet_update::Track, tcnet_update::Time, tcnet_update::Mixer>;

}  // namespace nv::msg
