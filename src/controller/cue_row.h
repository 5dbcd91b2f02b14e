#pragma once

#include <QString>
#include <QVariantList>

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

// QML reads cue rows as plain maps: label, timecode, time, flag, beatgrid, track, id.
QVariantList cue_list_to_variant(const CueList& rows);
CueList cue_list_from_variant(const QVariantList& rows);

}  // namespace nv::controller
