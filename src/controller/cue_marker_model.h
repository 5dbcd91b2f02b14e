#pragma once

#include <QByteArray>
#include <QHash>
#include <QVariantMap>

#include "controller/cue_editor_cues.h"
#include "controller/row_list_model.h"

namespace nv::controller {

// The cue editor's markers, refilled in place (RowListModel); a drag moves one row's time
// before the move is committed.
class CueMarkerModel : public RowListModel<CueMarker> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The latest time of any row (0 for none or none later than 0): kept here, so a view's binding
    // on it reads no rows.
    Q_PROPERTY(double last_time READ last_time NOTIFY last_timeChanged)

public:
    enum Role { Label = Qt::UserRole + 1, Id, Time, BeatSync };

    explicit CueMarkerModel(QObject* parent = nullptr) : RowListModel(parent) {}

    void set_rows(const std::vector<CueMarker>& rows);
    // For QML hosts and tests: maps with label, id, time and beat_sync.
    Q_INVOKABLE void set_rows(const QVariantList& rows);
    // The row's time while its marker is dragged; a row that is not there is ignored.
    Q_INVOKABLE void set_row_time(int row, double seconds);
    // The row as a map (empty when it is not there).
    Q_INVOKABLE QVariantMap get(int row) const;
    double last_time() const { return last_time_; }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void last_timeChanged();

protected:
    QList<int> changed_roles(const CueMarker& before, const CueMarker& after) const override;

private:
    // Whether the rows' latest time differs from the one kept; keeps theirs.
    bool set_last_time(const std::vector<CueMarker>& rows);
    double last_time_ = 0.0;
};

}  // namespace nv::controller
