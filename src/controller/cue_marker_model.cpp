#include "controller/cue_marker_model.h"

#include <QString>
#include <algorithm>

namespace nv::controller {

QList<int> CueMarkerModel::changed_roles(const CueMarker& a, const CueMarker& b) const {
    QList<int> roles;
    if (a.label != b.label) roles.push_back(Label);
    if (a.id != b.id) roles.push_back(Id);
    if (!(a.time == b.time)) roles.push_back(Time);
    if (a.beat_sync != b.beat_sync) roles.push_back(BeatSync);
    return roles;
}

void CueMarkerModel::set_rows(const std::vector<CueMarker>& rows) {
    // Known before the rows change, for the views that read it when they hear of the change.
    const bool later = set_last_time(rows);
    if (refill_by_key(rows, [](const CueMarker& r) { return r.id; })) emit countChanged();
    if (later) emit last_timeChanged();
}

bool CueMarkerModel::set_last_time(const std::vector<CueMarker>& rows) {
    double t = 0.0;
    for (const auto& r : rows) t = std::max(t, static_cast<double>(r.time));  // NaN never wins
    if (t == last_time_) return false;
    last_time_ = t;
    return true;
}

void CueMarkerModel::set_rows(const QVariantList& rows) {
    std::vector<CueMarker> list;
    list.reserve(static_cast<std::size_t>(rows.size()));
    for (const auto& v : rows) {
        const auto m = v.toMap();
        list.push_back(CueMarker{m.value("label").toString().toStdString(), m.value("id").toInt(),
                                 static_cast<float>(m.value("time").toDouble()), m.value("beat_sync").toBool()});
    }
    set_rows(list);
}

void CueMarkerModel::set_row_time(int row, double seconds) {
    if (row < 0 || row >= count()) return;
    auto moved = rows();
    moved[static_cast<std::size_t>(row)].time = static_cast<float>(seconds);
    set_rows(moved);
}

QVariantMap CueMarkerModel::get(int row) const {
    const CueMarker* r = row_at(index(row));
    if (!r) return {};
    return {{"label", QString::fromStdString(r->label)}, {"id", r->id}, {"time", r->time}, {"beat_sync", r->beat_sync}};
}

QVariant CueMarkerModel::data(const QModelIndex& index, int role) const {
    const CueMarker* r = row_at(index);
    if (!r) return {};
    switch (role) {
        case Label:
            return QString::fromStdString(r->label);
        case Id:
            return r->id;
        case Time:
            return r->time;
        case BeatSync:
            return r->beat_sync;
        default:
            return {};
    }
}

QHash<int, QByteArray> CueMarkerModel::roleNames() const {
    return {{Label, "label"}, {Id, "id"}, {Time, "time"}, {BeatSync, "beat_sync"}};
}

}  // namespace nv::controller
