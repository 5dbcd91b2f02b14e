#include "node_editor/node_rows.h"

#include <algorithm>
#include <limits>

#include "visual/catalogue.h"
#include "visual/comment_summary.h"
#include "visual/node_size.h"

namespace nv::node_editor {

namespace v = nv::visual;

namespace {

constexpr v::Rgba FLOW_WIRE{0xE1, 0xE1, 0xE1, 255};
constexpr v::Rgba VALUE_WIRE{0xF5, 0xA6, 0x23, 255};
constexpr v::Rgba INNER_VALUE_WIRE{0xF5, 0xA6, 0x23, 115};

std::int32_t row_id(std::uint32_t id) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(id, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t line_count(std::string_view text) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(1 + std::ranges::count(text, '\n'), std::numeric_limits<std::int32_t>::max()));
}

bool is_loop_kind(std::string_view kind) {
    return kind == "for" || kind == "pairs" || kind == "ipairs" || kind == "foreach";
}

std::shared_ptr<ValueModel> value_model(const v::GraphNode& node, const v::ScriptFunctionTable& table) {
    std::vector<ValueRow> rows;
    const std::size_t n = std::min(node.args.size(), v::MAX_NODE_ARGS);
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) rows.push_back(node_value_rows(node, i, node.args[i], table));
    return std::make_shared<ValueModel>(std::move(rows));
}

// The card's size; a card that takes another argument also holds its add button's 20 px row
// under the last argument, which the node's own size leaves out.
v::NodeSize card_size(const v::GraphNode& node, bool can_add_args) {
    v::NodeSize size = v::node_size(node);
    if (can_add_args && !v::is_operator_node(node)) size.height += 20.0f;
    return size;
}

}  // namespace

NodeRow build_node_row(const v::GraphNode& node, float x, float y, const v::ScriptFunctionTable& table) {
    v::GraphNode shown = node;
    if (shown.args.size() > v::MAX_NODE_ARGS) shown.args.resize(v::MAX_NODE_ARGS);
    NodeRow row;
    row.id = row_id(shown.id);
    row.kind = shown.kind;
    row.title = shown.label;
    row.comment_before = shown.comment_before;
    row.comment_after = shown.comment_after;
    row.comment_end = shown.comment_end;
    row.comment_summary = v::comment_summary(shown);
    row.category = shown.category;
    row.x = x;
    row.y = y;
    row.is_operator = v::is_operator_node(shown);
    if (row.is_operator) row.op_symbol = v::operator_symbol(shown.kind);
    row.has_value_out = shown.node_class() == v::NodeClass::Expression;
    if (shown.node_class() == v::NodeClass::Expression) {
        row.can_add_args = shown.kind.starts_with("call:") || shown.kind == "table::";
    } else if (shown.node_class() == v::NodeClass::Call) {
        row.can_add_args = v::catalogue_entry_for(table, shown.kind).vararg.has_value();
    }
    const v::NodeSize size = card_size(shown, row.can_add_args);
    row.width = size.width;
    row.height = size.height;
    row.has_flow_in = shown.has_flow_in;
    row.has_flow_out = shown.has_flow_out;
    row.values = value_model(shown, table);
    return row;
}

ValueRow node_value_rows(const v::GraphNode& node, std::size_t i, const v::GraphArg& arg,
                         const v::ScriptFunctionTable& table) {
    ValueRow row;
    row.name = arg.name;
    row.value = arg.value;
    row.quote = arg.quote;
    row.has_input = arg.has_input;
    row.has_output = arg.has_output;
    row.is_branch = arg.is_branch;
    row.value_editable = arg.value_editable;
    row.quotable = arg.quotable;
    row.order_choice = arg.order_choice;
    row.line_count = line_count(arg.value);
    const v::NodeClass cls = node.node_class();
    row.raw_text = cls == v::NodeClass::RawLua || (cls == v::NodeClass::Expression && node.kind == "raw::");
    if (cls == v::NodeClass::Variable) {
        row.name_editable = true;
    } else if (cls == v::NodeClass::Flow && is_loop_kind(node.kind)) {
        row.name_editable = arg.has_output;
    } else if (cls == v::NodeClass::Expression && node.kind == "table::") {
        row.name_editable = arg.name.empty() || (arg.name.front() != '#' && arg.name.front() != '[');
    }
    if (cls == v::NodeClass::Expression && node.kind == "table::") {
        row.removable = true;
    } else if (cls == v::NodeClass::Expression && node.kind.starts_with("call:")) {
        row.removable = i >= 1;
    } else if (cls == v::NodeClass::Call) {
        const v::CallSignature sig = v::catalogue_entry_for(table, node.kind);
        row.removable = sig.vararg.has_value() && i >= sig.params.size();
    }
    return row;
}

std::optional<WireRow> build_wire_row(const v::GraphWire& wire, std::size_t k) {
    auto from = v::pin_as_row(wire.from);
    auto to = v::pin_as_row(wire.to);
    if (!from || !to || k >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    WireRow row;
    row.id = static_cast<std::int32_t>(k + 1);
    row.from_pin = *from;
    row.to_pin = *to;
    if (wire.is_flow) {
        row.color = FLOW_WIRE;
        row.width = 2.5f;
    } else if (wire.in_expression) {
        row.color = INNER_VALUE_WIRE;
        row.width = 1.0f;
    } else {
        row.color = VALUE_WIRE;
        row.width = 1.75f;
    }
    return row;
}

v::GraphArg value_row_to_arg(const ValueRow& row) {
    v::GraphArg a;
    a.name = row.name;
    a.value = row.value;
    a.quote = row.quote;
    a.has_input = row.has_input;
    a.has_output = row.has_output;
    a.is_branch = row.is_branch;
    a.value_editable = row.value_editable;
    a.quotable = row.quotable;
    a.order_choice = row.order_choice;
    return a;
}

v::GraphNode node_from_row(const NodeRow& row) {
    v::GraphNode n;
    n.kind = row.kind;
    n.label = row.title;
    if (row.values) {
        n.args.reserve(row.values->count());
        for (const ValueRow& r : row.values->rows()) n.args.push_back(value_row_to_arg(r));
    }
    n.comment_before = row.comment_before;
    n.comment_after = row.comment_after;
    n.comment_end = row.comment_end;
    // Negative ids have no graph form; they read as node 0, which no parsed node uses.
    n.id = row.id < 0 ? 0u : static_cast<std::uint32_t>(row.id);
    n.has_flow_in = row.has_flow_in;
    n.has_flow_out = row.has_flow_out;
    n.category = row.category >= 0 && row.category <= 7 ? static_cast<std::uint8_t>(row.category)
                                                        : static_cast<std::uint8_t>(v::NodeClass::RawLua);
    return n;
}

void refresh_node_rows(NodeModel& rows, std::size_t index, std::vector<v::GraphArg> args,
                       const v::ScriptFunctionTable& table) {
    auto row = rows.row(index);
    if (!row) return;
    if (args.size() > v::MAX_NODE_ARGS) args.resize(v::MAX_NODE_ARGS);
    v::GraphNode node = node_from_row(*row);
    node.args = std::move(args);
    const v::NodeSize size = card_size(node, row->can_add_args);
    row->width = size.width;
    row->height = size.height;
    row->values = value_model(node, table);
    rows.set_row(index, std::move(*row));
}

void refresh_node_size(NodeModel& rows, std::size_t index) {
    auto row = rows.row(index);
    if (!row) return;
    const v::NodeSize size = card_size(node_from_row(*row), row->can_add_args);
    if (size.width == row->width && size.height == row->height) return;
    const float old_width = row->width;
    row->width = size.width;
    row->height = size.height;
    const NodeRow edited = *row;
    rows.set_row(index, std::move(*row));
    if (size.width == old_width) return;
    const float d = size.width - old_width;
    for (std::size_t i = 0; i < rows.count(); ++i) {
        if (i == index) continue;
        auto other = rows.row(i);
        if (!other) continue;
        if (other->x >= edited.x + old_width - 1.0f && other->y < edited.y + edited.height &&
            other->y + other->height > edited.y) {
            other->x += d;
            rows.set_row(i, std::move(*other));
        }
    }
}

v::GraphArg nil_entry_arg(std::string name) {
    v::GraphArg a;
    a.name = std::move(name);
    a.value = "nil";
    a.has_input = true;
    a.value_editable = true;
    a.quotable = true;
    return a;
}

std::vector<WireRow> kept_wire_rows(const WireModel& wires, const std::unordered_set<std::int32_t>& removed) {
    std::vector<WireRow> out;
    for (const WireRow& w : wires.rows()) {
        if (w.selected) continue;
        if (!removed.empty() && (removed.contains(w.to_pin / 64) || removed.contains(w.from_pin / 64))) continue;
        out.push_back(w);
    }
    return out;
}

std::vector<NodeRow> kept_node_rows(const NodeModel& nodes, const std::unordered_set<std::int32_t>& removed) {
    std::vector<NodeRow> out;
    for (const NodeRow& n : nodes.rows())
        if (removed.empty() || !removed.contains(n.id)) out.push_back(n);
    return out;
}

}  // namespace nv::node_editor
