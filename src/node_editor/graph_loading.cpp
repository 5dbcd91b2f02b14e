#include "node_editor/graph_loading.h"

#include <algorithm>
#include <unordered_set>

#include "node_editor/history.h"
#include "node_editor/node_rows.h"
#include "node_editor/palette.h"
#include "node_editor/regenerate.h"
#include "node_editor/view_paths.h"
#include "visual/auto_layout.h"
#include "visual/codegen.h"
#include "visual/layout_block.h"
#include "visual/lua_to_graph.h"

namespace nv::node_editor {

namespace v = nv::visual;

namespace {

std::string join_lines(const std::vector<std::string>& lines, std::string_view prefix) {
    std::string out;
    for (const auto& l : lines) {
        if (!out.empty()) out += '\n';
        out += prefix;
        out += l;
    }
    return out;
}

std::size_t lost_comment_count(std::string_view script) {
    const std::string_view code = v::read_graph_layout_comment(script).code;
    std::vector<std::string> before = v::comment_texts(code);
    const std::vector<std::string> after =
        v::comment_texts(v::generate_lua_from_graph(v::graph_from_lua_source(code).graph).code);
    for (const std::string& c : after) {
        auto it = std::find(before.begin(), before.end(), c);
        if (it != before.end()) before.erase(it);
    }
    return before.size();
}

// A script with no top-level code and no functions still gets its "Script runs" card, so a
// statement added after it runs. The card writes nothing until something follows it, so showing
// it leaves the script as it is.
void add_missing_entry(v::ScriptGraph& graph) {
    const bool has_start = std::ranges::any_of(graph.nodes, [](const v::GraphNode& n) {
        const v::NodeClass c = n.node_class();
        return c == v::NodeClass::Entry || c == v::NodeClass::Function || c == v::NodeClass::EventHandler;
    });
    if (has_start) return;
    std::uint32_t largest = 0;
    for (const v::GraphNode& n : graph.nodes) largest = std::max(largest, n.id);
    if (largest >= v::MAX_NODE_ID) return;
    for (const PaletteItem& item : palette_items())
        if (item.kind == PaletteKind::ScriptEntry) {
            graph.nodes.push_back(new_node_from_palette_item(item, largest + 1));
            return;
        }
}

bool rebuild(ScriptEditorPort& window, GraphSession& session, bool fit) {
    const std::string script = window.script_code();
    const v::LayoutComment split = v::read_graph_layout_comment(script);
    v::ParsedScript parsed = v::graph_from_lua_source(split.code);
    if (parsed.errors.empty()) add_missing_entry(parsed.graph);
    const v::ScriptGraph& graph = parsed.graph;
    const v::PositionMap positions = v::final_positions(graph, split.entries, v::automatic_positions(graph));

    std::unordered_set<std::int32_t> kept;
    for (const v::GraphNode& n : graph.nodes) kept.insert(static_cast<std::int32_t>(n.id));
    for (const NodeRow& row : session.node_rows.rows())
        if (!kept.contains(row.id)) window.clear_node_refs(row.id);

    const v::ScriptFunctionTable table = v::collect_script_functions(graph.nodes);
    std::vector<NodeRow> node_rows;
    node_rows.reserve(graph.nodes.size());
    for (const v::GraphNode& n : graph.nodes) {
        auto it = positions.find(n.id);
        const v::NodePosition p = it == positions.end() ? v::FALLBACK_POSITION : it->second;
        node_rows.push_back(build_node_row(n, p.x, p.y, table));
    }
    session.node_rows.replace_all(std::move(node_rows));
    std::vector<WireRow> wire_rows;
    wire_rows.reserve(graph.wires.size());
    for (std::size_t k = 0; k < graph.wires.size(); ++k)
        if (auto row = build_wire_row(graph.wires[k], k)) wire_rows.push_back(std::move(*row));
    session.wire_rows.replace_all(std::move(wire_rows));

    const std::vector<std::string> hints = check_node_values(session.node_rows, session.wire_rows);
    if (!parsed.errors.empty()) {
        window.set_graph_status("Parse errors (showing what parsed):\n" + join_lines(parsed.errors, ""), true);
    } else if (!hints.empty()) {
        window.set_graph_status(join_lines(hints, "Type hint: "), true);
    } else {
        std::size_t calls = 0;
        for (const v::GraphNode& n : graph.nodes)
            if (n.node_class() == v::NodeClass::Call) ++calls;
        window.set_graph_status(std::to_string(graph.nodes.size()) + " nodes, " + std::to_string(calls) + " calls, " +
                                    std::to_string(graph.wires.size()) + " links",
                                false);
    }
    if (fit) fit_graph_to_view(window, session.node_rows);
    return parsed.errors.empty();
}

}  // namespace

bool rebuild_graph_layout(ScriptEditorPort& window, GraphSession& session, bool fit) {
    BusyScope busy(session);
    if (!busy.entered()) return false;
    return rebuild(window, session, fit);
}

void load_script_into_graph(ScriptEditorPort& window, GraphSession& session, bool fit) {
    BusyScope busy(session);
    if (!busy.entered()) return;
    const bool ok = rebuild(window, session, fit);
    window.set_graph_editable(ok);
    if (!ok) return;
    const std::size_t lost = lost_comment_count(window.script_code());
    if (lost > 0) {
        const std::string count = lost == 1 ? "1 comment sits" : std::to_string(lost) + " comments sit";
        window.set_graph_status(
            count + " inside a statement, where the graph can't keep it: the first edit here removes it.", true);
    }
}

void step_script_history(ScriptEditorPort& window, GraphSession& session, bool undo) {
    const std::string current = window.script_code();
    ScriptHistory& h = session.history;
    auto& source = undo ? h.undo : h.redo;
    auto& target = undo ? h.redo : h.undo;
    if (source.empty()) return;
    std::string popped = std::move(source.back());
    source.pop_back();
    target.push_back(current);
    h.last_edit.reset();
    show_script_text(window, popped);
    load_script_into_graph(window, session, false);
    refresh_history_flags(window, h);
}

}  // namespace nv::node_editor
