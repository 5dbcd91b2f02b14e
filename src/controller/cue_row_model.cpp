#include "controller/cue_row_model.h"

#include <QFontMetricsF>
#include <QVariantMap>
#include <algorithm>

namespace nv::controller {
namespace {

// Texts whose advance is kept (timecodes, beats, labels of every row): past this the cache starts
// again.
constexpr qsizetype kAdvancesKept = 200000;

}  // namespace

QList<int> CueRowModel::changed_roles(const CueRow& a, const CueRow& b) const {
    QList<int> roles;
    if (a.track != b.track) roles.push_back(Track);
    if (a.label != b.label) roles.push_back(Label);
    if (a.timecode != b.timecode) roles.push_back(Timecode);
    if (a.id != b.id) roles.push_back(Id);
    if (a.time != b.time) roles.push_back(Time);
    if (a.beat_sync != b.beat_sync) roles.push_back(BeatSync);
    if (a.beatgrid != b.beatgrid) roles.push_back(Beatgrid);
    return roles;
}

void CueRowModel::set_rows(const CueList& rows) {
    if (rows == this->rows()) return;
    // A cue is its id: a recorded one is one row more wherever it falls.
    if (refill_by_key(rows, [](const CueRow& r) { return r.id; })) emit countChanged();
    ++revision_;
    emit revisionChanged();
}

qreal CueRowModel::widest_advance(const QString& role, const QFont& font) const {
    QString CueRow::*field = role == QLatin1String("timecode")   ? &CueRow::timecode
                             : role == QLatin1String("beatgrid") ? &CueRow::beatgrid
                             : role == QLatin1String("label")    ? &CueRow::label
                             : role == QLatin1String("track")    ? &CueRow::track
                                                                 : nullptr;
    if (!field) return 0.0;
    if (advances_font_ != font.key() || advances_.size() > kAdvancesKept) {
        advances_.clear();
        advances_font_ = font.key();
    }
    const QFontMetricsF metrics(font);
    qreal widest = 0.0;
    for (const auto& r : rows()) {
        const QString& text = r.*field;
        auto at = advances_.constFind(text);
        if (at == advances_.constEnd()) at = advances_.insert(text, metrics.horizontalAdvance(text));
        widest = std::max(widest, *at);
    }
    return widest;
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

QVariant CueRowModel::data(const QModelIndex& index, int role) const {
    const CueRow* row = row_at(index);
    if (!row) return {};
    const auto& r = *row;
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
