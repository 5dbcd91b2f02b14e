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
    // While this program was not running nobody listened, so that time is no silence of a source; a
    // track kept over restarts goes once it is this old (wall-clock time since its source was last
    // heard), about a night's show.
    static constexpr std::chrono::hours kKeptOverRestarts{12};

    struct Track {
        msg::yrp_event::Metadata metadata;
        std::optional<double> length;  // the track length its player last reported
        // Kept from before a restart: the player may have loaded another track meanwhile, so the
        // track counts once the player reports the same length again.
        bool unconfirmed = false;
        bool operator==(const Track&) const = default;
    };
    struct Source {
        std::uint32_t id = 0;
        TimePoint heard;
        std::vector<Track> players;  // least recently announced first
    };

    // Keeps `metadata` as its player's track; a new source beyond the bound takes the place of the one
    // heard least recently, a new player beyond the bound that of its source's least recently announced.
    void remember(std::uint32_t source, const msg::yrp_event::Metadata& metadata, TimePoint now);
    // The source spoke; false when nothing of it is remembered (any more: a silent source is forgotten).
    bool heard(std::uint32_t source, TimePoint now);
    // The player reported a position in a track of `length` seconds. True when that confirms a track
    // kept from before a restart; another length lets that track go.
    bool played(std::uint32_t source, std::uint8_t player, double length);
    // The player's last track, unless its source has been silent for kSilence (then it is forgotten)
    // or the track still waits for its confirmation.
    std::optional<msg::yrp_event::Metadata> find(std::uint32_t source, std::uint8_t player, TimePoint now);

    // Tracks kept from before a restart, each unconfirmed; within the bounds, as remember() keeps them.
    // `heard`: when the source was last heard, before the restart.
    void restore(std::uint32_t source, TimePoint heard, std::vector<Track> players);
    // Listening began again at `now`, after a restart: a source counts as silent only for the time
    // it has not been heard since then.
    void resume(TimePoint now) { listening_since_ = now; }

    const std::vector<Source>& sources() const { return sources_; }
    std::size_t source_count() const { return sources_.size(); }
    std::size_t track_count() const;
    // Counts the changes of what is kept (tracks, lengths, sources), not of when sources were heard.
    std::uint64_t changes() const { return changes_; }

private:
    std::vector<Source>::iterator add_source(std::uint32_t source, TimePoint now);
    std::vector<Source>::iterator live_source(std::uint32_t source, TimePoint now);
    bool silent(const Source& source, TimePoint now) const;

    std::vector<Source> sources_;
    TimePoint listening_since_ = TimePoint::min();
    std::uint64_t changes_ = 0;
};

}  // namespace nv::deck
