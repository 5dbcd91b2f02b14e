#pragma once
// Whether a deck hears the (sender, player) it follows. While it does not, its position and track
// stand where they were last heard: the deck says so, and nothing is taken from them, no cue
// recorded at that position and no track sent to the setlist.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "deck/shared_deck_state.h"

namespace nv::deck {

// The wall-clock second of `clock`, as the deck state notes when a pair was heard.
std::int64_t unix_seconds(const core::Clock& clock);

// A pair quiet this long (seconds) is said to be so.
inline constexpr std::int64_t kQuietSeconds = 3;

// "127.0.0.3 / 1: not heard since 21:04:10" (local time) for a deck that follows player `player`
// of `source` ("Local" or an address), last heard at `heard` (Unix seconds; none: not since the
// start, "not heard yet"), when that is at least kQuietSeconds before `now`; "" otherwise, and for
// an empty source. `since`: when listening began, so a sender gets its first seconds to be heard.
std::string not_heard_text(std::string_view source, int player, std::optional<std::int64_t> heard, std::int64_t now,
                           std::int64_t since);

// The note of deck index `index` (0-5) at `now`: not_heard_text for the pair it follows, "" for a
// deck that follows no sender.
std::string deck_heard_note(const SharedDeckState& state, std::size_t index, std::int64_t now, std::int64_t since);

// Why a cue is not recorded, or a track not added to the setlist, from deck 1-6 at `now` (Unix
// seconds): the pair it follows is quiet, or has not been heard at all. None while it is heard,
// for a deck that follows no sender and for a number that is no deck.
std::optional<std::string> quiet_cue_refusal(const SharedDeckState& state, std::uint32_t deck, std::int64_t now);
std::optional<std::string> quiet_setlist_refusal(const SharedDeckState& state, std::uint32_t deck, std::int64_t now);

}  // namespace nv::deck
