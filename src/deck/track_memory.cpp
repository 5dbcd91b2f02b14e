#include "deck/track_memory.h"

#include <algorithm>
#include <cmath>

namespace nv::deck {

namespace {
// A player reports the length of its track as it read it; the same track gives the same figure.
constexpr double kSameLength = 0.001;
}  // namespace

std::vector<TrackMemory::Source>::iterator TrackMemory::add_source(std::uint32_t source, TimePoint now) {
    if (sources_.size() >= kSources)
        sources_.erase(std::min_element(sources_.begin(), sources_.end(),
                                        [](const Source& a, const Source& b) { return a.heard < b.heard; }));
    sources_.push_back(Source{source, now, {}});
    return std::prev(sources_.end());
}

bool TrackMemory::silent(const Source& source, TimePoint now) const {
    return now - std::max(source.heard, listening_since_) >= kSilence;
}

std::vector<TrackMemory::Source>::iterator TrackMemory::live_source(std::uint32_t source, TimePoint now) {
    const auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.id == source; });
    if (it == sources_.end()) return it;
    // Back after a silence is a new start: what its players had loaded then may be gone.
    if (silent(*it, now)) {
        sources_.erase(it);
        ++changes_;
        return sources_.end();
    }
    return it;
}

void TrackMemory::remember(std::uint32_t source, const msg::yrp_event::Metadata& metadata, TimePoint now) {
    auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.id == source; });
    if (it == sources_.end()) {
        it = add_source(source, now);
    } else if (silent(*it, now)) {
        it->players.clear();  // back after a silence: its other players' tracks are not known any more
    }
    it->heard = now;
    auto& players = it->players;
    std::erase_if(players, [&](const Track& t) { return t.metadata.player == metadata.player; });
    if (players.size() >= kPlayersPerSource) players.erase(players.begin());
    players.push_back(Track{metadata, std::nullopt, false});
    ++changes_;
}

bool TrackMemory::heard(std::uint32_t source, TimePoint now) {
    const auto it = live_source(source, now);
    if (it == sources_.end()) return false;
    it->heard = now;
    return true;
}

bool TrackMemory::played(std::uint32_t source, std::uint8_t player, double length) {
    const auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.id == source; });
    if (it == sources_.end()) return false;
    auto& players = it->players;
    const auto track =
        std::find_if(players.begin(), players.end(), [&](const Track& t) { return t.metadata.player == player; });
    if (track == players.end()) return false;
    const bool same = track->length && std::abs(*track->length - length) <= kSameLength;
    if (same && !track->unconfirmed) return false;
    ++changes_;
    if (!track->unconfirmed) {
        track->length = length;
        return false;
    }
    if (!same) {
        players.erase(track);  // another track since the restart
        return false;
    }
    track->unconfirmed = false;
    return true;
}

std::optional<msg::yrp_event::Metadata> TrackMemory::find(std::uint32_t source, std::uint8_t player, TimePoint now) {
    const auto it = live_source(source, now);
    if (it == sources_.end()) return std::nullopt;
    for (const auto& t : it->players)
        if (t.metadata.player == player && !t.unconfirmed) return t.metadata;
    return std::nullopt;
}

void TrackMemory::restore(std::uint32_t source, TimePoint heard, std::vector<Track> players) {
    if (std::any_of(sources_.begin(), sources_.end(), [&](const Source& s) { return s.id == source; })) return;
    auto it = add_source(source, heard);
    ++changes_;
    for (auto& track : players) {
        std::erase_if(it->players, [&](const Track& t) { return t.metadata.player == track.metadata.player; });
        if (it->players.size() >= kPlayersPerSource) it->players.erase(it->players.begin());
        track.unconfirmed = true;
        it->players.push_back(std::move(track));
    }
}

std::size_t TrackMemory::track_count() const {
    std::size_t n = 0;
    for (const auto& s : sources_) n += s.players.size();
    return n;
}

}  // namespace nv::deck
