#pragma once
// A cue placed on a track, and the cue list as published for readers that must not wait
// (deck processing reads it on every output step).
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace nv::msg {

struct CueEntry {
    std::string label;
    double time = 0.0;      // seconds; the sort key of the track's list
    double beatgrid = 0.0;  // beats: the deck's position2 at the cue
    std::uint32_t id = 0;
    bool beat_sync = false;
    bool operator==(const CueEntry&) const = default;
};

inline void PrintTo(const CueEntry& cue, std::ostream* os) {
    *os << "{label=\"" << cue.label << "\" time=" << cue.time << " beatgrid=" << cue.beatgrid << " id=" << cue.id
        << " beat_sync=" << cue.beat_sync << "}";
}

// Per exact track title, its cues in list order.
using CueMap = std::map<std::string, std::vector<CueEntry>>;

}  // namespace nv::msg
