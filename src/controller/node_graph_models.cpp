#include "controller/node_graph_models.h"

#include <QColor>

namespace nv::controller {

template <class Row>
ObservedRows<Row>::ObservedRows(node_editor::ListModel<Row>& rows, QObject* parent)
    : QAbstractListModel(parent), rows_(rows) {
    node_editor::ListObserver o;
    o.row_changed = [this](std::size_t i) {
        const auto at = index(static_cast<int>(i));
        emit dataChanged(at, at);
    };
    o.row_appended = [this](std::size_t i) {
        // The row is already in the list: announce it as inserted.
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
        endInsertRows();
    };
    o.reset = [this] {
        beginResetModel();
        endResetModel();
    };
    observer_ = rows_.observe(std::move(o));
}

template <class Row>
ObservedRows<Row>::~ObservedRows() {
    rows_.unobserve(observer_);
}

template <class Row>
int ObservedRows<Row>::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.count());
}

template <class Row>
const Row* ObservedRows<Row>::row_at(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.count()) return nullptr;
    return &rows_.rows()[static_cast<std::size_t>(index.row())];
}

template class ObservedRows<node_editor::NodeRow>;
template class ObservedRows<node_editor::WireRow>;

NodeRowModel::NodeRowModel(node_editor::NodeModel& rows, QObject* parent) : ObservedRows(rows, parent) {}

QVariant NodeRowModel::data(const QModelIndex& index, int role) const {
    const auto* r = row_at(index);
    if (!r) return {};
    switch (role) {
    case NodeId: return r->id;
    case Title: return QString::fromStdString(r->title);
    case Detail: return QString::fromStdString(r->comment_summary);
    case NodeX: return r->x;
    case NodeY: return r->y;
    case BodyWidth: return r->width;
    case BodyHeight: return r->height;
    case Category: return r->category;
    case Compact: return r->is_operator;
    case Extensible: return r->can_add_args;
    case HasFlowIn: return r->has_flow_in;
    case FlowInConnected: return r->flow_in_connected;
    case HasFlowOut: return r->has_flow_out;
    case FlowOutConnected: return r->flow_out_connected;
    case HasValueOut: return r->has_value_out;
    case ValueOutConnected: return r->value_out_connected;
    case ValueOutType: return r->value_type;
    case Selected: return r->selected;
    default: return {};
    }
}

QHash<int, QByteArray> NodeRowModel::roleNames() const {
    return {{NodeId, "node_id"},
            {Title, "title"},
            {Detail, "detail"},
            {NodeX, "node_x"},
            {NodeY, "node_y"},
            {BodyWidth, "body_width"},
            {BodyHeight, "body_height"},
            {Category, "category"},
            {Compact, "compact"},
            {Extensible, "extensible"},
            {HasFlowIn, "has_flow_in"},
            {FlowInConnected, "flow_in_connected"},
            {HasFlowOut, "has_flow_out"},
            {FlowOutConnected, "flow_out_connected"},
            {HasValueOut, "has_value_out"},
            {ValueOutConnected, "value_out_connected"},
            {ValueOutType, "value_out_type"},
            {Selected, "selected"}};
}

WireRowModel::WireRowModel(node_editor::WireModel& rows, QObject* parent) : ObservedRows(rows, parent) {}

QVariant WireRowModel::data(const QModelIndex& index, int role) const {
    const auto* r = row_at(index);
    if (!r) return {};
    switch (role) {
    case WireId: return r->id;
    case FromPin: return r->from_pin;
    case ToPin: return r->to_pin;
    case WireColor: return QColor(r->color.red, r->color.green, r->color.blue, r->color.alpha);
    case WireWidth: return r->width;
    case Marker: return r->marker;
    case Selected: return r->selected;
    default: return {};
    }
}

QHash<int, QByteArray> WireRowModel::roleNames() const {
    return {{WireId, "wire_id"}, {FromPin, "from_pin"},     {ToPin, "to_pin"}, {WireColor, "wire_color"},
            {WireWidth, "wire_width"}, {Marker, "marker"}, {Selected, "selected"}};
}

}  // namespace nv::controller
