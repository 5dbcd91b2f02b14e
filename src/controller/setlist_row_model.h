#pragma once
// The rows of the Set List table: a track title with its start time as the four texts the table
// edits, refilled in place (RowListModel), so a commit redraws only the row it changed.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <string>
#include <vector>

#include "controller/row_list_model.h"

namespace nv::controller {

// Kept as UTF-8: a refill of 10,000 rows compares them, and only the rows a view shows are turned
// into QML strings.
struct SetlistTableRow {
    std::string track;
    std::string hour;
    std::string minute;
    std::string second;
    std::string frame;
    int index = 0;  // the entry's position in the setlist
    bool operator==(const SetlistTableRow&) const = default;
};

class SetlistRowModel : public RowListModel<SetlistTableRow> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `entry_index` is the row's `index` (QML keeps `index` for the delegate's position).
    enum Role { Track = Qt::UserRole + 1, Hour, Minute, Second, Frame, EntryIndex };

    explicit SetlistRowModel(QObject* parent = nullptr) : RowListModel(parent) {}

    void set_rows(const std::vector<SetlistTableRow>& rows);
    // For QML tests: maps keyed by the role names.
    Q_INVOKABLE void set_rows(const QVariantList& rows);
    // The row at a list position as a map keyed by the role names; empty texts past the end.
    Q_INVOKABLE QVariantMap row(int position) const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    QList<int> changed_roles(const SetlistTableRow& before, const SetlistTableRow& after) const override;
};

}  // namespace nv::controller
