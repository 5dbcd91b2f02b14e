#include "deck/track_memory.h"

#include <algorithm>

namespace nv::deck {

void TrackMemory::remember(std::uint32_t source, const msg::yrp_event::Metadata& metadata, TimePoint now) {
    auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.id == source; });
    if (it == sources_.end()) {
        if (sources_.size() >= kSources)
            sources_.erase(std::min_element(sources_.begin(), sources_.end(),
                                            [](const Source& a, const Source& b) { return a.heard < b.heard; }));
        sources_.push_back(Source{source, now, {}});
        it = std::prev(sources_.end());
    } else if (now - it->heard >= kSilence) {
        it->players.clear();  // back after a silence: its other players' tracks are not known any more
    }
    it->heard = now;
    auto& players = it->players;
    std::erase_if(players, [&](const msg::yrp_event::Metadata& m) { return m.player == metadata.player; });
    if (players.size() >= kPlayersPerSource) players.erase(players.begin());
    players.push_back(metadata);
}

bool TrackMemory::heard(std::uint32_t source, TimePoint now) {
    const auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.id == source; });
    if (it == sources_.end()) return false;
    // Back after a silence is a new start: what its players had loaded then may be gone.
    if (now - it->heard >= kSilence) {
        sources_.erase(it);
        return false;
    }
    it->heard = now;
    return true;
}

std::optional<msg::yrp_event::Metadata> TrackMemory::find(std::uint32_t source, std::uint8_t player, TimePoint now) {
    const auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.id == source; });
    if (it == sources_.end()) return std::nullopt;
    if (now - it->heard >= kSilence) {
        sources_.erase(it);
        return std::nullopt;
    }
    for (const auto& m : it->players)
        if (m.player == player) return m;
    return std::nullopt;
}

std::size_t TrackMemory::track_count() const {
    std::size_t n = 0;
    for (const auto& s : sources_) n += s.players.size();
    return n;
}

}  // namespace nv::deck
