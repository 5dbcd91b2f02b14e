#pragma once
// What the relay client sends of the rig's live state: the presence datagram, one datagram per
// forwarded update, and the paced on-air levels.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "msg/web_event.h"
#include "relay/room_code.h"

namespace nv::relay {

using Frame = std::vector<std::uint8_t>;

inline constexpr std::size_t kDeckTitleChars = 128;
inline constexpr std::size_t kDeckArtistChars = 64;

// 03 02, the role flag (1 for any role but Primary), the start time (ms, little-endian) and the
// sender identity: 27 bytes.
Frame build_presence(std::uint8_t role, std::uint64_t start_ms, const SenderId& id);

// The datagram for one update; nothing for chat (it never leaves) or when encoding fails.
// `ts23` is read only for the kinds that carry the relay clock.
std::optional<Frame> build_update_frame(const msg::WebEvent& event, const std::function<std::uint32_t()>& ts23);

struct OnAirState {
    std::uint32_t session = 0;
    std::uint32_t seq = 0;
    std::optional<std::vector<std::uint8_t>> levels;
    bool dirty = false;
    std::optional<std::chrono::steady_clock::time_point> last_sent;
    std::vector<std::chrono::steady_clock::time_point> repeats;
};

// The "onair" envelope framed with 02 02; nothing before the first levels.
std::optional<Frame> build_onair_message(const OnAirState& state);

// Takes a new levels value: a change is counted (except the first levels) and waits to be sent.
void on_air_levels_changed(OnAirState& state, const std::optional<std::vector<std::uint8_t>>& levels);

// One 25 ms pacing step: true when the onair frame is to go out now. A change goes out at once
// but at most once per 100 ms, is repeated 250 ms and 1 s later; an unchanged state every 30 s.
bool on_air_pace(OnAirState& state, std::chrono::steady_clock::time_point now);

}  // namespace nv::relay
