#pragma once
// What the deck area says while no sender has been heard: where players must send to; and what a
// deck says while the sender it follows is quiet.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nv::controller {

// `ip` and `port` are the YRP listener's; an empty or 0.0.0.0 address listens on every interface.
std::string source_hint_text(std::string_view ip, std::uint16_t port);

// A sender quiet this long (seconds) is said to be so.
inline constexpr std::int64_t kQuietSeconds = 3;

// "127.0.0.3 / 1: not heard since 21:04:10" (local time) for a deck that follows player `player`
// of `source` ("Local" or an address), last heard at `heard` (Unix seconds; none: not since the
// start, "not heard yet"), when that is at least kQuietSeconds before `now`; "" otherwise, and for
// an empty source. `since`: when listening began, so a sender gets its first seconds to be heard.
std::string not_heard_text(std::string_view source, int player, std::optional<std::int64_t> heard, std::int64_t now,
                           std::int64_t since);

}  // namespace nv::controller
