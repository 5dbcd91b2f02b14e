#include "node_editor/regenerate.h"

#include <unordered_map>
#include <unordered_set>

#include "lua_syntax/tree.h"
#include "node_editor/history.h"
#include "node_editor/node_rows.h"
#include "visual/catalogue.h"
#include "visual/codegen.h"
#include "visual/pin_types.h"

namespace nv::node_editor {

namespace v = nv::visual;

namespace {

constexpr std::int64_t PINS = v::PINS_PER_NODE;

// First row per node id, as the lookups by pin take the first row in model order.
using RowIndex = std::unordered_map<std::int32_t, std::size_t>;

RowIndex index_rows(const NodeModel& rows) {
    RowIndex index;
    index.reserve(rows.count());
    for (std::size_t i = 0; i < rows.count(); ++i) index.try_emplace(rows.rows()[i].id, i);
    return index;
}

std::int64_t floor_div_trunc(std::int64_t pin) { return pin / PINS; }

std::optional<PinLookup> lookup_in(const NodeModel& rows, const RowIndex& index, std::int64_t pin) {
    const std::int64_t node = floor_div_trunc(pin);
    const std::int64_t slot = pin - node * PINS;
    if (node < INT32_MIN || node > INT32_MAX) return std::nullopt;
    auto it = index.find(static_cast<std::int32_t>(node));
    if (it == index.end()) return std::nullopt;
    const NodeRow& row = rows.rows()[it->second];
    PinLookup out{row, false, false, static_cast<std::int32_t>(slot)};
    const std::size_t values = row.values ? row.values->count() : 0;
    if (slot == 0) return out;
    if (slot == 1) {
        out.is_output = true;
        return out;
    }
    if (slot == v::PIN_VALUE_OUT) {
        if (!row.has_value_out) return std::nullopt;
        out.is_output = out.is_value = true;
        return out;
    }
    if (slot >= 2 && slot <= 31) {
        if (static_cast<std::size_t>(slot - 2) >= values) return std::nullopt;
        out.is_value = true;
        return out;
    }
    if (slot >= 34 && slot <= 63) {
        const std::size_t i = static_cast<std::size_t>(slot - 34);
        if (i >= values) return std::nullopt;
        out.is_output = true;
        out.is_value = !row.values->rows()[i].is_branch;
        return out;
    }
    return std::nullopt;
}

v::ScriptGraph graph_from_rows(const NodeModel& nodes, const WireModel& wires, const RowIndex& index) {
    v::ScriptGraph g;
    g.nodes.reserve(nodes.count());
    for (const NodeRow& row : nodes.rows()) g.nodes.push_back(node_from_row(row));
    g.wires.reserve(wires.count());
    for (const WireRow& w : wires.rows()) {
        v::GraphWire gw;
        // Negative pins have no graph form; they land on node 0, which no row uses.
        gw.from = w.from_pin < 0 ? 0u : static_cast<v::PinId>(w.from_pin);
        gw.to = w.to_pin < 0 ? 0u : static_cast<v::PinId>(w.to_pin);
        auto start = lookup_in(nodes, index, w.from_pin);
        gw.is_flow = start && !start->is_value;
        gw.in_expression = w.width == 1.0f;
        g.wires.push_back(gw);
    }
    return g;
}

bool parses(std::string_view text) { return lua_syntax::parse(text).ok(); }

bool value_is_invalid(const NodeRow& node, std::size_t i, const ValueRow& row, bool block_fails) {
    if (!row.plugged_label.empty()) return false;
    if (node.category == static_cast<std::int32_t>(v::NodeClass::RawLua)) return block_fails;
    if (!row.value_editable || !row.quote.empty()) return false;
    const std::string_view value = v::trim(row.value);
    if (value.empty()) return false;
    if (node.kind == "comment") return false;
    std::string text;
    if (node.kind == "foreach" && i == 0) {
        text = "for _ in " + std::string(value) + " do end";
    } else if (node.kind == "raw") {
        text = std::string(value);
    } else {
        text = "return " + std::string(value);
    }
    return !parses(text);
}

bool name_is_invalid(const NodeRow& node, const ValueRow& row) {
    if (!row.name_editable) return false;
    if (node.kind == "set") return v::trim(row.name).empty() || !parses(row.name + " = 1");
    return !v::is_lua_identifier(v::trim(row.name));
}

struct PairHash {
    std::size_t operator()(const std::pair<v::PinId, v::PinId>& p) const {
        return std::hash<std::uint64_t>{}((std::uint64_t{p.first} << 32) | p.second);
    }
};

}  // namespace

std::optional<PinLookup> find_node_row(const NodeModel& rows, std::int64_t pin) {
    return lookup_in(rows, index_rows(rows), pin);
}

v::ScriptGraph graph_from_editor_model(const NodeModel& nodes, const WireModel& wires) {
    return graph_from_rows(nodes, wires, index_rows(nodes));
}

std::vector<std::string> check_node_values(NodeModel& nodes, WireModel& wires) {
    const RowIndex index = index_rows(nodes);
    const v::ScriptGraph graph = graph_from_rows(nodes, wires, index);
    v::PinTypeContext types(graph);
    std::vector<std::string> hints;
    std::unordered_map<v::PinId, v::ValueType> pin_types;
    std::unordered_set<std::pair<v::PinId, v::PinId>, PairHash> bad_wires;

    for (const v::GraphNode& n : graph.nodes) {
        const std::size_t count = std::min(n.args.size(), v::MAX_NODE_ARGS);
        for (std::size_t i = 0; i < count; ++i) {
            const v::GraphArg& arg = n.args[i];
            if (arg.has_input) {
                const v::PinId pin = v::pin_id(n.id, v::PIN_FIRST_INPUT + i);
                const v::ValueType expected = types.expected_input_type(n, i);
                pin_types[pin] = expected;
                const auto source = types.value_source(pin);
                const v::ValueType actual = source ? types.pin_type(*source) : v::value_text_type(v::arg_lua_text(arg));
                if (actual != v::ValueType::None && expected != v::ValueType::Any) {
                    if (auto hint = v::hint_due(expected, actual, source.has_value(), n, arg)) {
                        hints.push_back(std::move(*hint));
                        if (source) bad_wires.insert({*source, pin});
                    }
                }
            }
            if (arg.has_output) {
                const v::PinId pin = v::pin_id(n.id, v::PIN_FIRST_OUTPUT + i);
                pin_types[pin] = v::shown_type(types.pin_type(pin));
            }
        }
        if (n.node_class() == v::NodeClass::Expression) {
            const v::PinId pin = v::pin_id(n.id, v::PIN_VALUE_OUT);
            pin_types[pin] = v::shown_type(types.pin_type(pin));
        }
    }

    std::unordered_set<std::int32_t> connected;
    std::unordered_map<std::int32_t, std::string> labels;
    for (const WireRow& w : wires.rows()) {
        connected.insert(w.from_pin);
        connected.insert(w.to_pin);
        if (w.width == 1.0f || w.from_pin < 0) continue;
        if (auto label = v::pin_label(graph, static_cast<v::PinId>(w.from_pin))) labels[w.to_pin] = std::move(*label);
    }
    auto type_at = [&](std::int64_t pin) {
        if (pin < 0 || pin > INT32_MAX) return UI_TYPE_ANY;
        auto it = pin_types.find(static_cast<v::PinId>(pin));
        return it == pin_types.end() ? UI_TYPE_ANY : v::ui_type_index(it->second);
    };
    auto is_connected = [&](std::int64_t pin) {
        return pin >= INT32_MIN && pin <= INT32_MAX && connected.contains(static_cast<std::int32_t>(pin));
    };

    for (std::size_t r = 0; r < nodes.count(); ++r) {
        NodeRow row = nodes.rows()[r];
        const std::int64_t P = std::int64_t{row.id} * PINS;
        bool block_fails = false;
        if (row.category == static_cast<std::int32_t>(v::NodeClass::RawLua) && row.values) {
            std::string joined;
            for (std::size_t i = 0; i < row.values->count(); ++i) {
                if (i) joined += '\n';
                joined += row.values->rows()[i].value;
            }
            block_fails = !parses(joined);
        }
        if (row.values) {
            const std::size_t count = std::min(row.values->count(), v::MAX_NODE_ARGS);
            for (std::size_t i = 0; i < count; ++i) {
                ValueRow value = row.values->rows()[i];
                const ValueRow before = value;
                const std::int64_t in_pin = P + 2 + static_cast<std::int64_t>(i);
                const std::int64_t out_pin = P + 34 + static_cast<std::int64_t>(i);
                value.in_connected = is_connected(in_pin);
                value.out_connected = is_connected(out_pin);
                auto label = in_pin >= INT32_MIN && in_pin <= INT32_MAX ? labels.find(static_cast<std::int32_t>(in_pin))
                                                                        : labels.end();
                value.plugged_label = label == labels.end() ? std::string() : label->second;
                value.value_invalid = value_is_invalid(row, i, value, block_fails);
                value.name_invalid = name_is_invalid(row, value);
                value.in_type = type_at(in_pin);
                value.out_type = type_at(out_pin);
                if (!(value == before)) row.values->set_row(i, std::move(value));
            }
        }
        const bool flow_in = is_connected(P), flow_out = is_connected(P + 1), value_out = is_connected(P + 32);
        const std::int32_t value_type = type_at(P + 32);
        if (flow_in != row.flow_in_connected || flow_out != row.flow_out_connected ||
            value_out != row.value_out_connected || value_type != row.value_type) {
            row.flow_in_connected = flow_in;
            row.flow_out_connected = flow_out;
            row.value_out_connected = value_out;
            row.value_type = value_type;
            nodes.set_row(r, std::move(row));
        }
    }

    for (std::size_t k = 0; k < wires.count(); ++k) {
        WireRow w = wires.rows()[k];
        auto start = lookup_in(nodes, index, w.from_pin);
        if (start && !start->is_value) continue;
        v::ValueType type = v::ValueType::Any;
        if (w.from_pin >= 0) {
            auto it = pin_types.find(static_cast<v::PinId>(w.from_pin));
            if (it != pin_types.end()) type = it->second;
        }
        const bool bad = w.from_pin >= 0 && w.to_pin >= 0 &&
                         bad_wires.contains({static_cast<v::PinId>(w.from_pin), static_cast<v::PinId>(w.to_pin)});
        v::Rgba colour = v::wire_colour(type);
        const WireRow before = w;
        if (w.width == 1.0f) {
            colour.alpha = 115;
            w.marker = -1;
        } else {
            w.width = bad ? 2.25f : 1.75f;
            colour.alpha = 255;
            w.marker = bad ? 3 : -1;
        }
        w.color = colour;
        if (w.color != before.color || w.width != before.width || w.marker != before.marker)
            wires.set_row(k, std::move(w));
    }
    return hints;
}

std::vector<std::string> call_arity_messages(const std::vector<v::GraphNode>& nodes,
                                             const v::ScriptFunctionTable& table) {
    std::vector<std::string> out;
    for (const v::GraphNode& n : nodes) {
        if (n.node_class() != v::NodeClass::Call) continue;
        const v::CallSignature sig = v::catalogue_entry_for(table, n.kind);
        if (sig.source == v::SignatureSource::Unknown) continue;
        const std::size_t max = sig.params.size();
        const std::size_t min = max > sig.optional_count ? max - sig.optional_count : 0;
        const std::size_t given = n.args.size();
        if (given < min || (given > max && !sig.vararg)) {
            const std::string range =
                min == max ? std::to_string(max) : std::to_string(min) + " to " + std::to_string(max);
            out.push_back(n.kind + " takes " + range + " argument(s), given " + std::to_string(given));
        }
    }
    return out;
}

v::NodePositions positions_from_editor_model(const NodeModel& nodes) {
    v::NodePositions out;
    for (const NodeRow& row : nodes.rows()) out[row.id] = {row.x, row.y};
    return out;
}

void regenerate_code_from_graph(ScriptEditorPort& window, GraphSession& session) {
    BusyScope busy(session);
    if (!busy.entered()) return;
    const std::vector<std::string> hints = check_node_values(session.node_rows, session.wire_rows);
    const v::ScriptGraph graph = graph_from_editor_model(session.node_rows, session.wire_rows);
    const v::GeneratedLua generated = v::generate_lua_from_graph(graph);
    const std::vector<std::string> errors = lua_syntax::parse(generated.code).error_texts();
    const v::ScriptFunctionTable table = v::collect_script_functions(graph.nodes);
    const std::vector<std::string> arity = call_arity_messages(graph.nodes, table);
    // A graph that writes nothing (an empty script's lone "Script runs" card) is the empty script.
    const bool blank = v::trim(generated.code).empty();
    const std::string text =
        blank ? std::string()
              : v::apply_graph_layout_comment(generated.code, graph, positions_from_editor_model(session.node_rows));
    set_editor_code(window, session.history, text);

    const std::uint32_t replaced = generated.expressions_too_large + generated.value_cycles_cut;
    if (!errors.empty()) {
        window.set_graph_status("Generated Lua doesn't parse (fix the red values):\n" + errors.front(), true);
    } else if (replaced > 0) {
        window.set_graph_status(std::to_string(replaced) + " value(s) replaced by nil (value cycle or too large)",
                                true);
    } else if (!arity.empty() || !hints.empty()) {
        std::string status;
        for (const auto& m : arity) status += (status.empty() ? "" : "\n") + m;
        for (const auto& h : hints) status += (status.empty() ? "" : "\n") + ("Type hint: " + h);
        window.set_graph_status(status, true);
    } else if (generated.unconnected_count > 0) {
        window.set_graph_status(std::to_string(generated.unconnected_count) +
                                    " node(s) aren't connected to an event, so they don't run (kept in a comment "
                                    "at the end of the script)",
                                true);
    } else {
        window.set_graph_status("Generated from " + std::to_string(session.node_rows.count()) + " nodes", false);
    }
}

}  // namespace nv::node_editor
