#pragma once
// The cues of a list model whose time lies in a window (`range`: from, to in seconds), in the
// list's order, so that a view makes items only for the markers that can be on screen. The
// window moves every frame while a track plays: a move costs a search of the cues sorted by time
// and the rows that enter or leave, never a pass over the whole list. Rows read through to the
// source, under its role names, and "source_row" gives the row's place in the source.
#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QPointF>
#include <QPointer>

#include <utility>
#include <vector>

namespace nv::ui {

class CuesInView : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE set_source NOTIFY sourceChanged)
    // x: the first time in view, y: the last (inclusive); an empty window (y < x) shows nothing.
    Q_PROPERTY(QPointF range READ range WRITE set_range NOTIFY rangeChanged)
    // Cues whose times fall in one `bucket` (seconds, e.g. a pixel's) draw over one another: of
    // each bucket only the last `per_bucket` in the list's order, the ones drawn on top, are
    // shown (0: all). Markers piled thicker than that look the same, and cost no more.
    Q_PROPERTY(double bucket READ bucket WRITE set_bucket NOTIFY bucketChanged)
    Q_PROPERTY(int per_bucket READ per_bucket WRITE set_per_bucket NOTIFY per_bucketChanged)
    // A source row shown wherever its time lies (the marker being dragged), or -1.
    Q_PROPERTY(int kept_row READ kept_row WRITE set_kept_row NOTIFY kept_rowChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit CuesInView(QObject* parent = nullptr);

    QAbstractItemModel* source() const { return source_.data(); }
    void set_source(QAbstractItemModel* source);
    QPointF range() const { return range_; }
    void set_range(QPointF range);
    double bucket() const { return bucket_; }
    void set_bucket(double seconds);
    int per_bucket() const { return per_bucket_; }
    void set_per_bucket(int count);
    int kept_row() const { return kept_row_; }
    void set_kept_row(int row);
    int count() const { return static_cast<int>(shown_.size()); }
    // The source row shown at `row`, or -1.
    Q_INVOKABLE int source_row(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void rangeChanged();
    void kept_rowChanged();
    void bucketChanged();
    void per_bucketChanged();
    void countChanged();

private:
    // Reads every cue's time again (the list changed), then shows the window's rows.
    void rebuild();
    // A time changed: one rebuild when the event loop next turns, however many rows changed.
    void rebuild_later();
    void source_data_changed(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles);
    // Brings the shown rows to the window's, by removing and inserting only the rows that differ.
    void show_window();

    QPointer<QAbstractItemModel> source_;
    QPointF range_{0.0, -1.0};
    int kept_row_ = -1;
    double bucket_ = 0.0;
    int per_bucket_ = 0;
    int time_role_ = -1;
    // (time, source row), sorted by time.
    std::vector<std::pair<double, int>> by_time_;
    // Source rows shown, ascending.
    std::vector<int> shown_;
    bool rebuild_posted_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace nv::ui
