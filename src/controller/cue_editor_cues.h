#pragma once
// The cue editor's two views of one track's cues: markers over the waveform, in time order, and
// the cue table's rows, in stored order.
#include <QString>

#include <string>
#include <vector>

#include "controller/cue_row.h"
#include "msg/cue.h"

namespace nv::controller {

struct CueMarker {
    std::string label;
    int id = 0;
    float time = 0.0f;  // seconds
    bool beat_sync = false;
    // A time that is not a number equals nothing, so such a row is always set again.
    bool operator==(const CueMarker&) const = default;
};

// One marker per cue, stably sorted by the 32-bit times (IEEE total order): cues whose times
// meet in 32 bits keep their stored order.
std::vector<CueMarker> collect_cue_markers(const std::vector<msg::CueEntry>& cues);

// One table row per cue, in stored order, as every cue table writes them.
CueList build_cue_editor_rows(const std::vector<msg::CueEntry>& cues, const QString& track, double fps);

}  // namespace nv::controller
