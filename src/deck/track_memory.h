#pragma once
// The last track each player of each YRP source announced. A player announces its track only when
// one is loaded, so a deck that starts following a player that is already playing would stay
// untitled without it. Bounded: sources × players; a source that has gone silent is forgotten.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "msg/yrp_event.h"

namespace nv::deck {

class TrackMemory {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::size_t kSources = 16;
    static constexpr std::size_t kPlayersPerSource = 12;  // as many as a deck's player pick offers
    // A sender reports its players' positions many times a second: this long without a word, it has gone.
    static constexpr std::chrono::seconds kSilence{30};

    // Keeps `metadata` as its player's track; a new source beyond the bound takes the place of the one
    // heard least recently, a new player beyond the bound that of its source's least recently announced.
    void remember(std::uint32_t source, const msg::yrp_event::Metadata& metadata, TimePoint now);
    // The source spoke; false when nothing of it is remembered (any more: a silent source is forgotten).
    bool heard(std::uint32_t source, TimePoint now);
    // The player's last track, unless its source has been silent for kSilence (then it is forgotten).
    std::optional<msg::yrp_event::Metadata> find(std::uint32_t source, std::uint8_t player, TimePoint now);

    std::size_t source_count() const { return sources_.size(); }
    std::size_t track_count() const;

private:
    struct Source {
        std::uint32_t id = 0;
        TimePoint heard;
        std::vector<msg::yrp_event::Metadata> players;  // least recently announced first
    };
    std::vector<Source> sources_;
};

}  // namespace nv::deck
