#pragma once
// What the deck area says while no sender has been heard: where players must send to.
#include <cstdint>
#include <string>
#include <string_view>

namespace nv::controller {

// `ip` and `port` are the YRP listener's; an empty or 0.0.0.0 address listens on every interface.
std::string source_hint_text(std::string_view ip, std::uint16_t port);

}  // namespace nv::controller
