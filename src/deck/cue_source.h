#pragma once
// What deck processing and the record-cue subscriber need of the cue list: the cues as last
// published (read without waiting) and adding a cue. The cue list store provides it.
#include <memory>
#include <optional>
#include <string>

#include "msg/cue.h"

namespace nv::deck {

class CueSource {
public:
    virtual ~CueSource() = default;
    // The cue list as last published; never waits and copies nothing. Null when there is none.
    virtual std::shared_ptr<const msg::CueMap> cues() const = 0;
    // Takes the write lock (waiting for it), adds a cue for the title, publishes and returns it.
    // None when the list refuses it (past a project's limits; the list logs why).
    virtual std::optional<msg::CueEntry> add_cue(const std::string& title, double time, double beat) = 0;
};

}  // namespace nv::deck
