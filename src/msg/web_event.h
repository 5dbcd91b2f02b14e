#pragma once
// Events for the web viewers and the relay. The variant index is the event's kind (0 to 5).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nv::msg {

namespace web {
struct Timecode {
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    float frame_rate = 0;
    bool operator==(const Timecode&) const = default;
};
struct Cue {
    bool beat = false;
    std::uint32_t time = 0;
    std::string name;
    bool operator==(const Cue&) const = default;
};
struct Chat {
    std::vector<std::uint8_t> envelope;
    bool operator==(const Chat&) const = default;
};
struct Deck {
    std::uint8_t deck = 0;  // 1 to 6
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    float fps = 0;
    double elapsed = 0;
    double remaining = 0;
    std::string title;
    std::string artist;
    bool operator==(const Deck&) const = default;
};
struct Mode {
    std::uint8_t mode = 0;  // 0 Big Display, 1 Deck Grid
    bool operator==(const Mode&) const = default;
};
struct Track {
    std::string title;
    std::string artist;
    std::optional<double> elapsed;
    std::optional<double> remaining;
    bool operator==(const Track&) const = default;
};
}  // namespace web

using WebEvent = std::variant<web::Timecode, web::Cue, web::Chat, web::Deck, web::Mode, web::Track>;

// Capacity of the relay client's event channel; the web server's is unbounded.
inline constexpr std::size_t kRelayEventCapacity = 256;

}  // namespace nv::msg
