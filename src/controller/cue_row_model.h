#pragma once

#include <QByteArray>
#include <QHash>
#include <QVariantList>

#include "controller/cue_row.h"
#include "controller/row_list_model.h"

namespace nv::controller {

// The rows of a cue table, refilled in place (RowListModel).
class CueRowModel : public RowListModel<CueRow> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // One role per CueRow field, named like the field.
    enum Role { Track = Qt::UserRole + 1, Label, Timecode, Id, Time, BeatSync, Beatgrid };

    explicit CueRowModel(QObject* parent = nullptr) : RowListModel(parent) {}

    void set_rows(const CueList& rows);

    // For QML hosts and tests: maps keyed by the role names; a missing key reads as the field's
    // empty value.
    Q_INVOKABLE void set_rows(const QVariantList& rows);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    QList<int> changed_roles(const CueRow& before, const CueRow& after) const override;
};

}  // namespace nv::controller
