#pragma once
// What the deck area says while no sender has been heard: where players must send to; and what a
// deck says while the sender it follows is quiet.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deck/quiet_deck.h"

namespace nv::controller {

// `ip` and `port` are the YRP listener's; an empty or 0.0.0.0 address listens on every interface.
std::string source_hint_text(std::string_view ip, std::uint16_t port);

// What a deck says while the sender it follows is quiet: the deck module's rule and text.
using deck::kQuietSeconds;
using deck::not_heard_text;

}  // namespace nv::controller
