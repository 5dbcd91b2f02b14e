#pragma once
// The graph view's node and wire rows as Qt list models, following the node editor's row lists:
// a changed row is updated in place (so a field being typed in survives), an appended row is
// inserted and a replaced list resets the view.
#include <QAbstractListModel>
#include <memory>
#include <unordered_map>

#include "node_editor/rows.h"

namespace nv::controller {

// Forwards one ListModel's notifications to a Qt model; stops observing when destroyed.
template <class Row>
class ObservedRows : public QAbstractListModel {
public:
    ObservedRows(node_editor::ListModel<Row>& rows, QObject* parent);
    // Keeps the rows alive for as long as the model observes them.
    ObservedRows(std::shared_ptr<node_editor::ListModel<Row>> rows, QObject* parent);
    ~ObservedRows() override;
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    const Row* row_at(const QModelIndex& index) const;
    node_editor::ListModel<Row>& rows() const { return rows_; }

private:
    std::shared_ptr<node_editor::ListModel<Row>> kept_;
    node_editor::ListModel<Row>& rows_;
    typename node_editor::ListModel<Row>::ObserverId observer_;
};

// One card's argument rows. A changed row is updated in place, so the field being typed in keeps
// its text; a new argument list comes as a new model.
class ValueRowModel final : public ObservedRows<node_editor::ValueRow> {
    Q_OBJECT
public:
    enum Role {
        Name = Qt::UserRole + 1,
        Value,
        Quote,
        PluggedLabel,
        LineCount,
        InType,
        OutType,
        HasInput,
        HasOutput,
        IsBranch,
        ValueEditable,
        Quotable,
        OrderChoice,
        InConnected,
        OutConnected,
        ValueInvalid,
        NameInvalid,
        RawText,
        NameEditable,
        Removable,
    };
    ValueRowModel(std::shared_ptr<node_editor::ValueModel> rows, QObject* parent);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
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
        Symbol,
        Values,
    };
    NodeRowModel(node_editor::NodeModel& rows, QObject* parent);
    ~NodeRowModel() override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // One argument model per argument list a row holds; made when first asked for, let go once
    // no row holds that list any more.
    ValueRowModel* values_of(const node_editor::NodeRow& row) const;
    void drop_unused_values();

    mutable std::unordered_map<const node_editor::ValueModel*, ValueRowModel*> values_;
    node_editor::ListModel<node_editor::NodeRow>::ObserverId sweep_observer_;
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
