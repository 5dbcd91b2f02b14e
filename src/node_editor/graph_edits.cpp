#include "node_editor/graph_edits.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include "node_editor/node_rows.h"
#include "node_editor/palette.h"
#include "node_editor/regenerate.h"
#include "node_editor/selection.h"
#include "visual/catalogue.h"
#include "visual/graph_builder.h"
#include "visual/layout_block.h"
#include "visual/pin_types.h"
#include "visual/types.h"

namespace nv::node_editor {

namespace v = nv::visual;

namespace {

constexpr std::int32_t PINS = static_cast<std::int32_t>(v::PINS_PER_NODE);
// Between a card and the statement added after it: the automatic layout's column gap.
constexpr float CHAIN_GAP = 60.0f;

std::optional<std::size_t> row_index_of(const NodeModel& rows, std::int32_t id) {
    const auto& all = rows.rows();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].id == id) return i;
    return std::nullopt;
}

v::ScriptFunctionTable function_table(const GraphSession& s) {
    return v::collect_script_functions(graph_from_editor_model(s.node_rows, s.wire_rows).nodes);
}

std::size_t value_count(const NodeRow& row) { return row.values ? row.values->count() : 0; }

// The default text of a parameter, or of the repeatable extra argument past the fixed ones.
std::string parameter_default(const v::CallSignature& sig, std::size_t index) {
    if (index < sig.params.size()) return sig.params[index].default_text;
    if (sig.vararg) return sig.vararg->default_text;
    return {};
}

// A new statement's place after the one selected card: that card, and the wires with the
// statement between its flow output and what followed there.
struct StatementAfter {
    NodeRow anchor;
    std::vector<WireRow> wires;
};

bool starts_a_chain(const NodeRow& r) {
    const auto c = static_cast<v::NodeClass>(r.category);
    return c == v::NodeClass::Entry || c == v::NodeClass::Function || c == v::NodeClass::EventHandler;
}

// With nothing selected, in a script of one card that starts a chain (its event, or "Script
// runs"): the last statement of that chain, or the card itself while nothing follows it. A
// person who adds a statement there means it to run.
const NodeRow* end_of_only_chain(const GraphSession& s) {
    const NodeRow* start = nullptr;
    for (const NodeRow& r : s.node_rows.rows()) {
        if (r.selected) return nullptr;
        if (!starts_a_chain(r)) continue;
        if (start) return nullptr;
        start = &r;
    }
    const NodeRow* at = start;
    std::unordered_set<std::int32_t> seen;
    while (at && at->has_flow_out && seen.insert(at->id).second) {
        const std::int32_t out = at->id * PINS + 1;
        const auto wire = std::ranges::find_if(s.wire_rows.rows(), [&](const WireRow& w) { return w.from_pin == out; });
        if (wire == s.wire_rows.rows().end()) break;
        const std::int32_t next_id = wire->to_pin / PINS;
        const auto next = std::ranges::find_if(s.node_rows.rows(), [&](const NodeRow& r) { return r.id == next_id; });
        if (next == s.node_rows.rows().end()) break;
        at = &*next;
    }
    return at;
}

// After the one selected card, else after the end of the only chain (end_of_only_chain). Nothing
// when the node is not a statement, when no such card is found, when that card has no flow output,
// or when a statement that ends its chain (return, break) would cut off what follows.
std::optional<StatementAfter> wires_with_statement_after_selection(const GraphSession& s, const v::GraphNode& node) {
    if (!node.has_flow_in) return std::nullopt;
    const NodeRow* anchor = nullptr;
    for (const NodeRow& r : s.node_rows.rows()) {
        if (!r.selected) continue;
        if (anchor) return std::nullopt;
        anchor = &r;
    }
    if (!anchor) anchor = end_of_only_chain(s);
    if (!anchor || !anchor->has_flow_out) return std::nullopt;
    const std::int32_t out = anchor->id * PINS + 1;
    const std::int32_t in = static_cast<std::int32_t>(node.id) * PINS;
    std::optional<std::int32_t> next;
    std::vector<WireRow> wires;
    std::int32_t largest = 0;
    for (const WireRow& w : s.wire_rows.rows()) {
        if (w.from_pin == out) {  // a flow output leads to one node
            if (!next) next = w.to_pin;
            continue;
        }
        largest = std::max(largest, w.id);
        wires.push_back(w);
    }
    if (next && !node.has_flow_out) return std::nullopt;
    if (largest > std::numeric_limits<std::int32_t>::max() - 2) return std::nullopt;
    std::vector<v::GraphWire> added{{static_cast<v::PinId>(out), static_cast<v::PinId>(in), true, false}};
    if (next) added.push_back({static_cast<v::PinId>(in + 1), static_cast<v::PinId>(*next), true, false});
    for (const v::GraphWire& w : added) {
        auto row = build_wire_row(w, static_cast<std::size_t>(largest++));
        if (!row) return std::nullopt;
        wires.push_back(*row);
    }
    return StatementAfter{*anchor, std::move(wires)};
}

bool overlaps(const NodeRow& a, const NodeRow& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

std::vector<std::size_t> output_argument_indices(const std::vector<v::GraphArg>& args) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i].has_output) out.push_back(i);
    return out;
}

void renumber_list_entries(std::vector<v::GraphArg>& args) {
    std::uint32_t n = 0;
    for (v::GraphArg& a : args)
        if (!a.name.empty() && a.name.front() == '#') a.name = "#" + std::to_string(++n);
}

std::int32_t line_count(const std::string& text) {
    return 1 + static_cast<std::int32_t>(std::count(text.begin(), text.end(), '\n'));
}

bool node_editor_add_node(ScriptEditorPort& window, GraphSession& session, std::int32_t palette_index, float x,
                          float y) {
    if (!window.graph_editable()) return false;
    std::int64_t largest = 0;
    for (const NodeRow& r : session.node_rows.rows()) largest = std::max<std::int64_t>(largest, r.id);
    if (largest + 1 > static_cast<std::int64_t>(v::MAX_NODE_ID)) return false;
    const std::vector<PaletteItem> items = palette_items();
    const std::size_t index = palette_index < 0 ? 0 : static_cast<std::size_t>(palette_index);
    if (index >= items.size()) return false;
    v::GraphNode node = new_node_from_palette_item(items[index], static_cast<std::uint32_t>(largest + 1));

    if (node.node_class() == v::NodeClass::Variable && node.kind == "local" && !node.args.empty()) {
        std::string name = fresh_variable_name(session.node_rows, "x");
        node.label = "local " + name;
        node.args.front().name = std::move(name);
    } else if (node.node_class() == v::NodeClass::Flow && (node.kind == "pairs" || node.kind == "ipairs")) {
        for (std::size_t i : output_argument_indices(node.args))
            node.args[i].name = fresh_variable_name(session.node_rows, node.args[i].name);
    } else if (node.node_class() == v::NodeClass::Flow && node.kind == "for") {
        static constexpr std::array<std::string_view, 3> loop_names{"i", "j", "k"};
        auto name = first_free_name(loop_names, used_value_names(session.node_rows));
        if (!name) name = fresh_variable_name(session.node_rows, "i");
        const auto outputs = output_argument_indices(node.args);
        if (!outputs.empty()) node.args[outputs.front()].name = *name;
    }
    const v::ScriptFunctionTable table = function_table(session);
    const std::optional<StatementAfter> after = wires_with_statement_after_selection(session, node);
    NodeRow row = build_node_row(node, x, y, table);
    // Asked for on top of the card it follows (Tab over that card): beside it, as the chain reads.
    if (after && overlaps(row, after->anchor)) {
        row.x = after->anchor.x + after->anchor.width + CHAIN_GAP;
        row.y = after->anchor.y;
    }
    session.node_rows.append(std::move(row));
    if (after) {
        session.wire_rows.replace_all(after->wires);
        node_editor_on_node_selected(session.node_rows, session.wire_rows, static_cast<std::int32_t>(node.id), false);
    }
    regenerate_code_from_graph(window, session);
    return true;
}

bool node_editor_connect_pins(ScriptEditorPort& window, GraphSession& session, std::int32_t pin_a, std::int32_t pin_b) {
    if (!window.graph_editable()) return false;
    const auto a = find_node_row(session.node_rows, pin_a);
    const auto b = find_node_row(session.node_rows, pin_b);
    if (!a || !b) return false;
    if (a->is_output == b->is_output) return false;
    if (a->is_value != b->is_value) return false;
    if (pin_a / PINS == pin_b / PINS) return false;
    const std::int32_t from = a->is_output ? pin_a : pin_b;
    const std::int32_t to = a->is_output ? pin_b : pin_a;
    const bool value = a->is_value;

    std::vector<WireRow> wires;
    std::int32_t largest = 0;
    for (const WireRow& w : session.wire_rows.rows()) {
        if (value ? w.to_pin == to : w.from_pin == from) continue;
        largest = std::max(largest, w.id);
        wires.push_back(w);
    }
    if (largest == std::numeric_limits<std::int32_t>::max()) return false;
    const v::GraphWire wire{static_cast<v::PinId>(from), static_cast<v::PinId>(to), !value, false};
    auto row = build_wire_row(wire, static_cast<std::size_t>(largest));
    if (!row) return false;
    wires.push_back(*row);
    session.wire_rows.replace_all(std::move(wires));
    regenerate_code_from_graph(window, session);
    return true;
}

bool node_editor_delete_selection(ScriptEditorPort& window, GraphSession& session) {
    if (!window.graph_editable()) return false;
    std::unordered_set<std::int32_t> removed;
    for (const NodeRow& r : session.node_rows.rows())
        if (r.selected) removed.insert(r.id);
    const bool wire_selected =
        std::ranges::any_of(session.wire_rows.rows(), [](const WireRow& w) { return w.selected; });
    if (removed.empty() && !wire_selected) return false;

    const v::ScriptGraph graph = graph_from_editor_model(session.node_rows, session.wire_rows);
    const v::ScriptFunctionTable table = v::collect_script_functions(graph.nodes);
    const std::vector<WireRow> wires_before = session.wire_rows.rows();
    for (const WireRow& w : wires_before) {
        if (!w.selected || w.width == 1.0f) continue;
        const std::int32_t t = w.to_pin / PINS;
        const std::int32_t s = w.to_pin % PINS;
        if (removed.contains(t) || s < 2 || s > 31) continue;
        const auto index = row_index_of(session.node_rows, t);
        if (!index) continue;
        NodeRow node = *session.node_rows.row(*index);
        auto value = node.values ? node.values->row(static_cast<std::size_t>(s - 2)) : std::nullopt;
        if (!value) continue;
        const std::string_view shown = v::trim(value->value);
        const auto label = v::pin_label(graph, static_cast<v::PinId>(w.from_pin));
        if (!value->quote.empty() || !(shown.empty() || (label && shown == *label))) continue;
        std::string text;
        if (node.category == static_cast<std::int32_t>(v::NodeClass::Call)) {
            text = parameter_default(v::catalogue_entry_for(table, node.kind), static_cast<std::size_t>(s - 2));
        } else if (node.category == static_cast<std::int32_t>(v::NodeClass::Expression) && node.kind.size() >= 5 &&
                   node.kind.starts_with("call:") && s != 2) {
            const auto fn = node.values->row(0);
            text = parameter_default(v::catalogue_entry_for(table, fn ? v::trim(fn->value) : std::string_view{}),
                                     static_cast<std::size_t>(s - 3));
        }
        if (text.empty()) text = "nil";
        const v::GraphArg fresh = v::make_arg("", text);
        value->quote = fresh.quote;
        value->value = fresh.value;
        node.values->set_row(static_cast<std::size_t>(s - 2), std::move(*value));
        refresh_node_size(session.node_rows, *index);
    }
    session.wire_rows.replace_all(kept_wire_rows(session.wire_rows, removed));
    session.node_rows.replace_all(kept_node_rows(session.node_rows, removed));
    for (std::int32_t id : removed) window.clear_node_refs(id);
    regenerate_code_from_graph(window, session);
    return true;
}

bool node_editor_set_value_text(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id,
                                std::int32_t index, const std::string& text) {
    const auto at = row_index_of(session.node_rows, node_id);
    if (!at) return false;
    const NodeRow node = *session.node_rows.row(*at);
    if (index >= 0 && node.values) {
        if (auto value = node.values->row(static_cast<std::size_t>(index))) {
            value->value = text;
            value->line_count = line_count(text);
            node.values->set_row(static_cast<std::size_t>(index), std::move(*value));
        }
    }
    refresh_node_size(session.node_rows, *at);
    session.history.pending_edit = EditKey{node_id, index, 0};
    regenerate_code_from_graph(window, session);
    return true;
}

bool node_editor_set_value_name(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id,
                                std::int32_t index, const std::string& text) {
    const auto at = row_index_of(session.node_rows, node_id);
    if (!at) return false;
    NodeRow node = *session.node_rows.row(*at);
    if (index >= 0 && node.values) {
        if (auto value = node.values->row(static_cast<std::size_t>(index))) {
            value->name = text;
            node.values->set_row(static_cast<std::size_t>(index), std::move(*value));
        }
    }
    if (node.category == static_cast<std::int32_t>(v::NodeClass::Variable)) {
        std::string title = node.kind + " ";
        const auto& values = node.values->rows();
        for (std::size_t i = 0; i < values.size(); ++i) title += (i ? ", " : "") + values[i].name;
        node.title = std::move(title);
        session.node_rows.set_row(*at, node);
    }
    refresh_node_size(session.node_rows, *at);
    session.history.pending_edit = EditKey{node_id, index, 1};
    regenerate_code_from_graph(window, session);
    return true;
}

bool node_editor_toggle_value_quote(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id,
                                    std::int32_t index) {
    const auto at = row_index_of(session.node_rows, node_id);
    if (!at || index < 0) return false;
    NodeRow node = *session.node_rows.row(*at);
    if (static_cast<std::size_t>(index) >= value_count(node)) return false;
    std::vector<ValueRow> values = node.values->rows();
    ValueRow& value = values[static_cast<std::size_t>(index)];
    if (!value.quote.empty()) {
        value.quote.clear();
    } else if (const auto q = v::unquote_lua_string(value.value)) {
        value.quote = std::string(1, q->quote);
        value.value = std::string(q->inner);
    } else {
        value.quote = "\"";
    }
    node.values = std::make_shared<ValueModel>(std::move(values));
    session.node_rows.set_row(*at, std::move(node));
    refresh_node_size(session.node_rows, *at);
    regenerate_code_from_graph(window, session);
    return true;
}

bool node_editor_toggle_loop_order(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id) {
    const auto at = row_index_of(session.node_rows, node_id);
    if (!at) return false;
    NodeRow row = *session.node_rows.row(*at);
    std::string kind;
    if (row.kind == "pairs")
        kind = "ipairs";
    else if (row.kind == "ipairs")
        kind = "pairs";
    else
        return false;
    row.kind = kind;
    row.title = std::string(v::foreach_title(kind));
    session.node_rows.set_row(*at, row);
    const v::GraphNode node = node_from_row(row);
    const std::size_t variables = output_argument_indices(node.args).size();
    std::vector<v::GraphArg> args;
    std::size_t seen = 0;
    for (const v::GraphArg& a : node.args) {
        if (a.order_choice) {
            args.push_back(v::order_argument(kind));
        } else if (a.has_output) {
            v::GraphArg changed = a;
            changed.value = v::default_loop_variable(kind, a.name, seen++, variables).value;
            args.push_back(std::move(changed));
        } else {
            args.push_back(a);
        }
    }
    const v::ScriptFunctionTable table = function_table(session);
    refresh_node_rows(session.node_rows, *at, std::move(args), table);
    regenerate_code_from_graph(window, session);
    return true;
}

bool node_editor_add_argument(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id) {
    const auto at = row_index_of(session.node_rows, node_id);
    if (!at) return false;
    const v::GraphNode node = node_from_row(*session.node_rows.row(*at));
    if (node.args.size() >= v::MAX_NODE_ARGS) return false;
    const v::ScriptFunctionTable table = function_table(session);
    std::vector<v::GraphArg> args = node.args;
    const std::size_t n = args.size();
    if (node.kind == "table::") {
        const bool numbered =
            std::ranges::all_of(args, [](const v::GraphArg& a) { return !a.name.empty() && a.name.front() == '#'; });
        std::string name;
        if (numbered) {
            name = "#" + std::to_string(n + 1);
        } else {
            auto taken = [&args](std::string_view candidate) {
                return std::ranges::any_of(args, [&](const v::GraphArg& a) { return a.name == candidate; });
            };
            name = "key";
            for (std::uint64_t k = 2; taken(name); ++k) name = "key" + std::to_string(k);
        }
        args.push_back(nil_entry_arg(std::move(name)));
    } else {
        const v::CallSignature sig = v::catalogue_entry_for(table, node.kind);
        const v::SignatureParam* param = n < sig.params.size() ? &sig.params[n] : (sig.vararg ? &*sig.vararg : nullptr);
        const std::string value = param ? param->default_text : "0";
        args.push_back(v::argument_name_at(sig, n, value));
    }
    refresh_node_rows(session.node_rows, *at, std::move(args), table);
    regenerate_code_from_graph(window, session);
    return true;
}

bool node_editor_remove_argument(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id,
                                 std::int32_t index) {
    const auto at = row_index_of(session.node_rows, node_id);
    if (!at) return false;
    const v::GraphNode node = node_from_row(*session.node_rows.row(*at));
    const v::ScriptFunctionTable table = function_table(session);
    if (index < 0 || static_cast<std::size_t>(index) >= node.args.size()) return false;
    const bool expression = node.node_class() == v::NodeClass::Expression;
    bool removable = false;
    if (expression && node.kind == "table::") {
        removable = true;
    } else if (expression && node.kind.starts_with("call:")) {
        removable = index != 0;
    } else if (node.node_class() == v::NodeClass::Call) {
        const v::CallSignature sig = v::catalogue_entry_for(table, node.kind);
        removable = sig.vararg.has_value() && static_cast<std::size_t>(index) >= sig.params.size();
    }
    if (!removable) return false;

    const std::int32_t base = node_id * PINS;
    const std::int32_t gone = base + 2 + index;
    const std::int32_t count = static_cast<std::int32_t>(node.args.size());
    const std::int32_t last = base + 1 + count;
    std::vector<WireRow> wires;
    for (WireRow w : session.wire_rows.rows()) {
        if (w.to_pin == gone) continue;
        if (w.to_pin > gone && w.to_pin <= last) --w.to_pin;
        wires.push_back(w);
    }
    session.wire_rows.replace_all(std::move(wires));
    window.clear_pin_refs(base + 1 + count);
    window.clear_pin_refs(base + 33 + count);
    std::vector<v::GraphArg> args = node.args;
    args.erase(args.begin() + index);
    if (node.kind == "table::") renumber_list_entries(args);
    refresh_node_rows(session.node_rows, *at, std::move(args), table);
    regenerate_code_from_graph(window, session);
    return true;
}

void node_editor_drag_finished(ScriptEditorPort& window, GraphSession& session, std::int32_t node_id, float dx,
                               float dy) {
    for (std::size_t i = 0; i < session.node_rows.count(); ++i) {
        NodeRow r = *session.node_rows.row(i);
        if (!r.selected && r.id != node_id) continue;
        r.x += dx;
        r.y += dy;
        session.node_rows.set_row(i, std::move(r));
    }
    if (!window.graph_editable()) return;
    const std::string code = window.script_code();
    const v::LayoutComment layout = v::read_graph_layout_comment(code);
    const v::ScriptGraph graph = graph_from_editor_model(session.node_rows, session.wire_rows);
    const std::string text =
        v::apply_graph_layout_comment(layout.code, graph, positions_from_editor_model(session.node_rows));
    set_editor_code(window, session.history, text);
}

}  // namespace nv::node_editor
