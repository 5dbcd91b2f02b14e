#include "controller/cue_row.h"

#include <QVariantMap>

namespace nv::controller {

QVariantList cue_list_to_variant(const CueList& rows) {
    QVariantList out;
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& r : rows) {
        out.push_back(QVariantMap{{"track", r.track},
                                  {"label", r.label},
                                  {"timecode", r.timecode},
                                  {"id", r.id},
                                  {"time", r.time},
                                  {"flag", r.beat_sync},
                                  {"beatgrid", r.beatgrid}});
    }
    return out;
}

CueList cue_list_from_variant(const QVariantList& rows) {
    CueList out;
    out.reserve(static_cast<size_t>(rows.size()));
    for (const auto& v : rows) {
        const auto m = v.toMap();
        out.push_back(CueRow{m.value("track").toString(), m.value("label").toString(),
                             m.value("timecode").toString(), m.value("id").toInt(), m.value("time").toDouble(),
                             m.value("flag").toBool(), m.value("beatgrid").toString()});
    }
    return out;
}

}  // namespace nv::controller
