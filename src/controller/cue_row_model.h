#pragma once

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QVariantList>

#include "controller/cue_row.h"
#include "controller/row_list_model.h"

namespace nv::controller {

// The rows of a cue table, refilled in place (RowListModel).
class CueRowModel : public RowListModel<CueRow> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Counts the refills that changed a row, for bindings over the rows' contents.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    // One role per CueRow field, named like the field.
    enum Role { Track = Qt::UserRole + 1, Label, Timecode, Id, Time, BeatSync, Beatgrid };

    explicit CueRowModel(QObject* parent = nullptr) : RowListModel(parent) {}

    void set_rows(const CueList& rows);
    int revision() const { return revision_; }

    // For QML hosts and tests: maps keyed by the role names; a missing key reads as the field's
    // empty value.
    Q_INVOKABLE void set_rows(const QVariantList& rows);
    // The widest advance of a text role's values in `font` (0 for no rows or another role), as
    // FontMetrics.advanceWidth gives it: column widths without reading every row into script.
    Q_INVOKABLE qreal widest_advance(const QString& role, const QFont& font) const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void revisionChanged();

protected:
    QList<int> changed_roles(const CueRow& before, const CueRow& after) const override;

private:
    int revision_ = 0;
    // Advances measured before, in the font they were measured in: a refill measures its new
    // texts only.
    mutable QHash<QString, qreal> advances_;
    mutable QString advances_font_;
};

}  // namespace nv::controller
