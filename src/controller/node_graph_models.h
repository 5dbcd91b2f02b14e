#pragma once
// The graph view's node and wire rows as Qt list models, following the node editor's row lists:
// a changed row is updated in place (so a field being typed in survives), an appended row is
// inserted and a replaced list resets the view.
#include <QAbstractListModel>

#include "node_editor/rows.h"

namespace nv::controller {

// Forwards one ListModel's notifications to a Qt model; stops observing when destroyed.
template <class Row>
class ObservedRows : public QAbstractListModel {
public:
    ObservedRows(node_editor::ListModel<Row>& rows, QObject* parent);
    ~ObservedRows() override;
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    const Row* row_at(const QModelIndex& index) const;

private:
    node_editor::ListModel<Row>& rows_;
    typename node_editor::ListModel<Row>::ObserverId observer_;
};

class NodeRowModel final : public ObservedRows<node_editor::NodeRow> {
    Q_OBJECT
public:
    enum Role {
        NodeId = Qt::UserRole + 1,
        Title,
        Detail,
        NodeX,
        NodeY,
        BodyWidth,
        BodyHeight,
        Category,
        Compact,
        Extensible,
        HasFlowIn,
        FlowInConnected,
        HasFlowOut,
        FlowOutConnected,
        HasValueOut,
        ValueOutConnected,
        ValueOutType,
        Selected,
    };
    NodeRowModel(node_editor::NodeModel& rows, QObject* parent);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

class WireRowModel final : public ObservedRows<node_editor::WireRow> {
    Q_OBJECT
public:
    enum Role { WireId = Qt::UserRole + 1, FromPin, ToPin, WireColor, WireWidth, Marker, Selected };
    WireRowModel(node_editor::WireModel& rows, QObject* parent);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

}  // namespace nv::controller
