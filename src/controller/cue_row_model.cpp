#include "controller/cue_row_model.h"

#include <QVariantMap>
#include <algorithm>

namespace nv::controller {
namespace {

QList<int> changed_roles(const CueRow& a, const CueRow& b) {
    QList<int> roles;
    if (a.track != b.track) roles.push_back(CueRowModel::Track);
    if (a.label != b.label) roles.push_back(CueRowModel::Label);
    if (a.timecode != b.timecode) roles.push_back(CueRowModel::Timecode);
    if (a.id != b.id) roles.push_back(CueRowModel::Id);
    if (a.time != b.time) roles.push_back(CueRowModel::Time);
    if (a.beat_sync != b.beat_sync) roles.push_back(CueRowModel::BeatSync);
    if (a.beatgrid != b.beatgrid) roles.push_back(CueRowModel::Beatgrid);
    return roles;
}

}  // namespace

void CueRowModel::set_rows(const CueList& rows) {
    const auto old_size = rows_.size();
    const auto common = std::min(old_size, rows.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (rows_[i] == rows[i]) continue;
        const auto roles = changed_roles(rows_[i], rows[i]);
        rows_[i] = rows[i];
        const auto at = index(static_cast<int>(i));
        emit dataChanged(at, at, roles);
    }
    if (rows.size() > old_size) {
        beginInsertRows({}, static_cast<int>(old_size), static_cast<int>(rows.size()) - 1);
        rows_.insert(rows_.end(), rows.begin() + static_cast<std::ptrdiff_t>(old_size), rows.end());
        endInsertRows();
    } else if (rows.size() < old_size) {
        beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(old_size) - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    }
    if (rows_.size() != old_size) emit countChanged();
}

void CueRowModel::set_rows(const QVariantList& rows) {
    CueList list;
    list.reserve(static_cast<std::size_t>(rows.size()));
    for (const auto& v : rows) {
        const auto m = v.toMap();
        list.push_back(CueRow{m.value("track").toString(), m.value("label").toString(), m.value("timecode").toString(),
                              m.value("id").toInt(), m.value("time").toDouble(), m.value("beat_sync").toBool(),
                              m.value("beatgrid").toString()});
    }
    set_rows(list);
}

int CueRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CueRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const auto& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Track:
            return r.track;
        case Label:
            return r.label;
        case Timecode:
            return r.timecode;
        case Id:
            return r.id;
        case Time:
            return r.time;
        case BeatSync:
            return r.beat_sync;
        case Beatgrid:
            return r.beatgrid;
        default:
            return {};
    }
}

QHash<int, QByteArray> CueRowModel::roleNames() const {
    return {{Track, "track"}, {Label, "label"},        {Timecode, "timecode"}, {Id, "id"},
            {Time, "time"},   {BeatSync, "beat_sync"}, {Beatgrid, "beatgrid"}};
}

}  // namespace nv::controller
