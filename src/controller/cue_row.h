#pragma once

#include <QString>
#include <vector>

namespace nv::controller {

// One cue of a deck's track as the windows show it.
struct CueRow {
    QString track;
    QString label;
    QString timecode;
    int id = 0;
    double time = 0.0;
    bool beat_sync = false;
    QString beatgrid;

    bool operator==(const CueRow&) const = default;
};

using CueList = std::vector<CueRow>;

}  // namespace nv::controller
