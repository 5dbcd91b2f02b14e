#include "controller/setlist_row_model.h"

#include <QVariantMap>

namespace nv::controller {

QList<int> SetlistRowModel::changed_roles(const SetlistTableRow& a, const SetlistTableRow& b) const {
    QList<int> roles;
    if (a.track != b.track) roles.push_back(Track);
    if (a.hour != b.hour) roles.push_back(Hour);
    if (a.minute != b.minute) roles.push_back(Minute);
    if (a.second != b.second) roles.push_back(Second);
    if (a.frame != b.frame) roles.push_back(Frame);
    if (a.index != b.index) roles.push_back(EntryIndex);
    return roles;
}

void SetlistRowModel::set_rows(const std::vector<SetlistTableRow>& rows) {
    if (refill(rows)) emit countChanged();
}

void SetlistRowModel::set_rows(const QVariantList& rows) {
    std::vector<SetlistTableRow> list;
    list.reserve(static_cast<std::size_t>(rows.size()));
    for (const auto& v : rows) {
        const auto m = v.toMap();
        const auto text = [&](const char* key) { return m.value(key).toString().toStdString(); };
        list.push_back({text("track"), text("hour"), text("minute"), text("second"), text("frame"),
                        m.value("entry_index").toInt()});
    }
    set_rows(list);
}

QVariantMap SetlistRowModel::row(int position) const {
    QVariantMap out;
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        out.insert(QString::fromUtf8(it.value()), data(index(position), it.key()));
    return out;
}

QVariant SetlistRowModel::data(const QModelIndex& index, int role) const {
    const SetlistTableRow* r = row_at(index);
    if (!r) return role == EntryIndex ? QVariant(0) : QVariant(QString());
    switch (role) {
        case Track:
            return QString::fromStdString(r->track);
        case Hour:
            return QString::fromStdString(r->hour);
        case Minute:
            return QString::fromStdString(r->minute);
        case Second:
            return QString::fromStdString(r->second);
        case Frame:
            return QString::fromStdString(r->frame);
        case EntryIndex:
            return r->index;
        default:
            return {};
    }
}

QHash<int, QByteArray> SetlistRowModel::roleNames() const {
    return {{Track, "track"},   {Hour, "hour"},   {Minute, "minute"},
            {Second, "second"}, {Frame, "frame"}, {EntryIndex, "entry_index"}};
}

}  // namespace nv::controller
