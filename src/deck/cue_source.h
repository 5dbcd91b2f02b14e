#pragma once
// What deck processing and the record-cue subscriber need of the cue list: the cues of a title
// under its read lock (tried, never waited for) and adding a cue. The cue list store provides it.
#include <cstdint>
#include <string>
#include <vector>

namespace nv::deck {

struct Cue {
    std::string name;
    double time = 0.0;  // seconds into the track
    double beat = 0.0;  // the deck's position2 at the cue
    std::uint32_t id = 0;
    bool beat_synced = false;
    bool operator==(const Cue&) const = default;
};

class CueSource {
public:
    virtual ~CueSource() = default;
    // Takes the read lock without waiting; false when a writer holds it.
    virtual bool try_lock_shared() = 0;
    virtual void unlock_shared() = 0;
    // Only under the read lock: the track's cues in list order, or nullptr when it has none.
    virtual const std::vector<Cue>* cues_for_track(const std::string& title) const = 0;
    // Takes the write lock (waiting for it), adds a cue for the title and returns it.
    virtual Cue add_cue(const std::string& title, double time, double beat) = 0;
};

}  // namespace nv::deck
