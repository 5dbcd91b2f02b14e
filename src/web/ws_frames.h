#pragma once
// The binary WebSocket frame of each live-state event: the bytes of one `YrpDataPacket`.
#include <cstdint>
#include <optional>
#include <vector>

#include "msg/web_event.h"

namespace nv::web {

// Nothing when the event cannot be encoded (logged at ERROR; the event is skipped).
std::optional<std::vector<std::uint8_t>> frame_for_event(const msg::WebEvent& event);

// The first frame of a session; nothing when it cannot be built.
std::optional<std::vector<std::uint8_t>> mode_frame(std::uint8_t mode);

}  // namespace nv::web
