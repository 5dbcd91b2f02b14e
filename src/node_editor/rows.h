#pragma once
// The graph view's rows: one NodeRow per node (with its argument rows), one WireRow per wire.
// The view draws only these; the graph is rebuilt from them after each edit.
#include <cstdint>
#include <memory>
#include <string>

#include "node_editor/list_model.h"
#include "visual/types.h"

namespace nv::node_editor {

inline constexpr std::int32_t UI_TYPE_ANY = 3;

struct ValueRow {
    std::string name;
    std::string value;
    std::string quote;
    std::string plugged_label;
    std::int32_t line_count = 1;
    std::int32_t in_type = UI_TYPE_ANY;
    std::int32_t out_type = UI_TYPE_ANY;
    bool has_input = false;
    bool has_output = false;
    bool is_branch = false;
    bool value_editable = false;
    bool quotable = false;
    bool order_choice = false;
    bool in_connected = false;
    bool out_connected = false;
    bool value_invalid = false;
    bool name_invalid = false;
    bool raw_text = false;
    bool name_editable = false;
    bool removable = false;

    bool operator==(const ValueRow&) const = default;
};

using ValueModel = ListModel<ValueRow>;

struct NodeRow {
    std::int32_t id = 0;
    std::string kind;
    std::string title;
    std::string op_symbol;
    std::string comment_before;
    std::string comment_after;
    std::string comment_end;
    std::string comment_summary;
    std::int32_t category = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    std::int32_t value_type = UI_TYPE_ANY;
    // Owned by the row; copies of a row share it, as the view's copies do.
    std::shared_ptr<ValueModel> values = std::make_shared<ValueModel>();
    bool is_operator = false;
    bool has_flow_in = false;
    bool flow_in_connected = false;
    bool has_flow_out = false;
    bool flow_out_connected = false;
    bool has_value_out = false;
    bool value_out_connected = false;
    bool selected = false;
    bool can_add_args = false;

    bool operator==(const NodeRow&) const = default;
};

struct WireRow {
    std::int32_t id = 0;
    std::int32_t from_pin = 0;
    std::int32_t to_pin = 0;
    visual::Rgba color;
    float width = 0;
    std::int32_t marker = -1;
    bool selected = false;

    bool operator==(const WireRow&) const = default;
};

// One row of the node search popup: a category header or a palette item.
struct SearchRow {
    std::int32_t index = -1;  // palette index, -1 for a category header
    std::string title;
    std::string help;
    bool operator==(const SearchRow&) const = default;
};

using NodeModel = ListModel<NodeRow>;
using WireModel = ListModel<WireRow>;

}  // namespace nv::node_editor
