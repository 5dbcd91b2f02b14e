#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariantList>

#include "controller/cue_row.h"

namespace nv::controller {

// The rows of a cue table. A refill replaces only what differs: changed rows are updated in place
// and rows are added or dropped at the end, so the views of unchanged rows, and the text a user
// is typing into a changed one, survive the refill that follows every edit.
class CueRowModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // One role per CueRow field, named like the field.
    enum Role { Track = Qt::UserRole + 1, Label, Timecode, Id, Time, BeatSync, Beatgrid };

    explicit CueRowModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void set_rows(const CueList& rows);
    const CueList& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }

    // For QML hosts and tests: maps keyed by the role names; a missing key reads as the field's
    // empty value.
    Q_INVOKABLE void set_rows(const QVariantList& rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    CueList rows_;
};

}  // namespace nv::controller
