#include "controller/node_graph_models.h"

#include <QColor>
#include <unordered_set>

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
ObservedRows<Row>::ObservedRows(std::shared_ptr<node_editor::ListModel<Row>> rows, QObject* parent)
    : ObservedRows(*rows, parent) {
    kept_ = std::move(rows);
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
template class ObservedRows<node_editor::ValueRow>;

ValueRowModel::ValueRowModel(std::shared_ptr<node_editor::ValueModel> rows, QObject* parent)
    : ObservedRows(std::move(rows), parent) {}

QVariant ValueRowModel::data(const QModelIndex& index, int role) const {
    const auto* r = row_at(index);
    if (!r) return {};
    switch (role) {
    case Name: return QString::fromStdString(r->name);
    case Value: return QString::fromStdString(r->value);
    case Quote: return QString::fromStdString(r->quote);
    case PluggedLabel: return QString::fromStdString(r->plugged_label);
    case LineCount: return r->line_count;
    case InType: return r->in_type;
    case OutType: return r->out_type;
    case HasInput: return r->has_input;
    case HasOutput: return r->has_output;
    case IsBranch: return r->is_branch;
    case ValueEditable: return r->value_editable;
    case Quotable: return r->quotable;
    case OrderChoice: return r->order_choice;
    case InConnected: return r->in_connected;
    case OutConnected: return r->out_connected;
    case ValueInvalid: return r->value_invalid;
    case NameInvalid: return r->name_invalid;
    case RawText: return r->raw_text;
    case NameEditable: return r->name_editable;
    case Removable: return r->removable;
    default: return {};
    }
}

QHash<int, QByteArray> ValueRowModel::roleNames() const {
    return {{Name, "name"},
            {Value, "value"},
            {Quote, "quote"},
            {PluggedLabel, "plugged_label"},
            {LineCount, "line_count"},
            {InType, "in_type"},
            {OutType, "out_type"},
            {HasInput, "has_input"},
            {HasOutput, "has_output"},
            {IsBranch, "is_branch"},
            {ValueEditable, "value_editable"},
            {Quotable, "quotable"},
            {OrderChoice, "order_choice"},
            {InConnected, "in_connected"},
            {OutConnected, "out_connected"},
            {ValueInvalid, "value_invalid"},
            {NameInvalid, "name_invalid"},
            {RawText, "raw_text"},
            {NameEditable, "name_editable"},
            {Removable, "removable"}};
}

NodeRowModel::NodeRowModel(node_editor::NodeModel& rows, QObject* parent) : ObservedRows(rows, parent) {
    // Registered after the base's observer: the views have taken the new lists when this runs.
    node_editor::ListObserver o;
    o.row_changed = [this](std::size_t) { drop_unused_values(); };
    o.reset = [this] { drop_unused_values(); };
    sweep_observer_ = this->rows().observe(std::move(o));
}

NodeRowModel::~NodeRowModel() { rows().unobserve(sweep_observer_); }

ValueRowModel* NodeRowModel::values_of(const node_editor::NodeRow& row) const {
    if (!row.values) return nullptr;
    auto& held = values_[row.values.get()];
    if (!held) held = new ValueRowModel(row.values, const_cast<NodeRowModel*>(this));
    return held;
}

void NodeRowModel::drop_unused_values() {
    std::unordered_set<const node_editor::ValueModel*> live;
    for (const auto& r : rows().rows()) live.insert(r.values.get());
    for (auto it = values_.begin(); it != values_.end();) {
        if (live.contains(it->first)) {
            ++it;
            continue;
        }
        // A view may still hold it until its delegates have let go.
        it->second->deleteLater();
        it = values_.erase(it);
    }
}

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
    case Symbol: return QString::fromStdString(r->op_symbol);
    case Values: return QVariant::fromValue<QObject*>(values_of(*r));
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
            {Selected, "selected"},
            {Symbol, "symbol"},
            {Values, "values"}};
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
