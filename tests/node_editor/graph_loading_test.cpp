// Loading a script into the graph view: status lines, view-only scripts, comments the graph can't
// keep, automatic placement, stored positions, and references to nodes that went away.
#include "node_editor/graph_loading.h"

#include <gtest/gtest.h>

#include "node_editor/fake_port.h"
#include "node_editor/graph_edits.h"
#include "node_editor/palette.h"
#include "node_editor/selection.h"
#include "visual/auto_layout.h"
#include "visual/lua_to_graph.h"
#include "visual/node_size.h"

using namespace nv::node_editor;
namespace v = nv::visual;

namespace {

using test::load;
using test::Loaded;

const NodeRow& row_of(const Loaded& l, std::string_view kind, int nth = 0) {
    for (const NodeRow& r : l.session.node_rows.rows())
        if (r.kind == kind && nth-- == 0) return r;
    throw std::runtime_error("no row " + std::string(kind));
}

}  // namespace

TEST(NodeEditorLoading, StatusLines) {
    struct Case {
        const char* code;
        const char* status;  // a prefix
        bool warning;
        bool editable;
    };
    const Case cases[] = {
        {"", "1 nodes, 0 calls, 0 links", false, true},  // the "Script runs" card
        {"print(1)\n", "2 nodes, 1 calls, 1 links", false, true},
        {"local x = 1\nprint(x)\nprint(x, 2)\n", "4 nodes, 2 calls, 5 links", false, true},
        {"print(\n", "Parse errors (showing what parsed):\n", true, false},
        // A syntax error hides the comment warning.
        {"print(1, --[[a]] 2)\nprint(\n", "Parse errors (showing what parsed):\n", true, false},
        {"print(1, --[[a]] 2)\n",
         "1 comment sits inside a statement, where the graph can't keep it: the first edit here removes it.", true,
         true},
        {"x = f(1 --[[a]], 2 --[[b]]) -- kept\n-- kept too\nprint(3 --[[c]])\n", "3 comments sit inside a statement",
         true, true},
        {"sendMidiCC('a', 1, 2)\n", "Type hint: ", true, true},
    };
    for (const Case& c : cases) {
        auto l = load(c.code);
        EXPECT_TRUE(l->window.status.starts_with(c.status)) << c.code << " -> " << l->window.status;
        EXPECT_EQ(l->window.warning, c.warning) << c.code;
        EXPECT_EQ(l->window.editable, c.editable) << c.code;
    }
    // The rows of what parsed are still shown.
    auto broken = load("print(1)\nprint(\n");
    EXPECT_GE(broken->session.node_rows.count(), 2u);
    EXPECT_EQ(broken->window.status.find('\n'), std::string("Parse errors (showing what parsed):").size());
}

TEST(NodeEditorLoading, NodesWithoutStoredPositionsAreLaidOut) {
    auto l =
        load("local x = 1\nif x > 2 then print(x) end\nfunction onBeat(deck, beat, bpm)\n  sendOSC('/a', beat)\nend\n");
    float min_x = 1e9f, min_y = 1e9f;
    for (const NodeRow& r : l->session.node_rows.rows()) {
        min_x = std::min(min_x, r.x);
        min_y = std::min(min_y, r.y);
        EXPECT_GT(r.width, 0);
    }
    EXPECT_EQ(min_x, 40.0f);
    EXPECT_EQ(min_y, 40.0f);
    // The event handler forms its own component, stacked under the first.
    EXPECT_GT(row_of(*l, "onBeat").y, row_of(*l, "local").y + row_of(*l, "local").height);
    const ViewTransform fitted = l->window.current_view;
    EXPECT_TRUE(fitted.zoom != 1.0f || fitted.pan_x != 0.0f || fitted.pan_y != 0.0f)
        << "fit ran: " << fitted.zoom << " " << fitted.pan_x << " " << fitted.pan_y;

    auto unfitted = load("print(1)\n", false);
    EXPECT_EQ(unfitted->window.current_view.zoom, 1.0f);
}

TEST(NodeEditorLoading, StoredPositionsAndNewNodesBesideThem) {
    const std::string block = "\n--[==[ graph layout\n10 20 6 entry\n300 -40 1 print\n]==]\n";
    auto l = load("print(1)\n" + block);
    EXPECT_EQ(row_of(*l, "entry").x, 10);
    EXPECT_EQ(row_of(*l, "entry").y, 20);
    EXPECT_EQ(row_of(*l, "print").x, 300);
    EXPECT_EQ(row_of(*l, "print").y, -40);

    // A print added in the Code tab after the arranged one moves with it.
    const std::string code = "print(1)\nprint(2)\n";
    const v::ScriptGraph g = v::graph_from_lua_source(code).graph;
    const v::PositionMap home = v::automatic_positions(g);
    auto added = load(code + block);
    const NodeRow& second = row_of(*added, "print", 1);
    EXPECT_FLOAT_EQ(second.x, home.at(3).x + (300 - home.at(2).x));
    EXPECT_FLOAT_EQ(second.y, home.at(3).y + (-40 - home.at(2).y));

    // An unwired new node drops 200 below the lowest arranged top (y = 300).
    const std::string two = "print(1)\nfunction f() end\n";
    const v::PositionMap two_home = v::automatic_positions(v::graph_from_lua_source(two).graph);
    auto dropped = load(two + "\n--[==[ graph layout\n0 300 6 entry\n0 100 1 print\n]==]\n");
    EXPECT_FLOAT_EQ(row_of(*dropped, "f").y, two_home.at(3).y + 500);

    // A block whose lines match nothing, or whose coordinates are not numbers a node can stand on.
    for (const char* b :
         {"\n--[==[ graph layout\n1 2 9 nothing\n]==]\n", "\n--[==[ graph layout\nnan 2 6 entry\n]==]\n"}) {
        auto none = load("print(1)\n" + std::string(b));
        const v::PositionMap h = v::automatic_positions(v::graph_from_lua_source("print(1)\n").graph);
        EXPECT_EQ(row_of(*none, "entry").x, h.at(1).x) << b;
        EXPECT_EQ(row_of(*none, "entry").y, h.at(1).y) << b;
    }
}

TEST(NodeEditorLoading, RowsMatchTheGraphAndGoneNodesLoseTheirReferences) {
    auto l = load("local x = 1\nprint(x)\nprint(x, 2)\n");
    const v::ScriptGraph g = v::graph_from_lua_source(l->window.code).graph;
    ASSERT_EQ(l->session.node_rows.count(), g.nodes.size());
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        const NodeRow& r = l->session.node_rows.rows()[i];
        EXPECT_EQ(r.id, static_cast<std::int32_t>(g.nodes[i].id));
        EXPECT_EQ(r.width, v::node_size(g.nodes[i]).width);
    }
    ASSERT_EQ(l->session.wire_rows.count(), g.wires.size());
    EXPECT_TRUE(row_of(*l, "local").flow_in_connected) << "the check ran over the new rows";
    EXPECT_TRUE(l->window.cleared_refs.empty());

    int resets = 0;
    l->session.node_rows.observe({nullptr, nullptr, [&] { ++resets; }});
    l->window.code = "print(1)\n";
    load_script_into_graph(l->window, l->session, false);
    EXPECT_EQ(l->window.cleared_refs, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(resets, 1) << "one reset for the whole new list";
}

TEST(NodeEditorLoading, ScriptsWithoutTopLevelCodeShowTheScriptRunsCard) {
    const std::string unconnected =
        "--[==[ graph: not connected (nodes the Graph view keeps; this doesn't run)\ndo\n    print(1)\nend\n]==]\n";
    struct Case {
        std::string code;
        std::size_t entries;
    };
    const Case cases[] = {
        {"", 1},
        {" \n\n", 1},
        {"-- a note\n", 1},
        {unconnected, 1},
        {"print(1)\n", 1},                                // the script's own
        {"function onBeat(deck, beat, bpm)\nend\n", 0},  // the handler is where code goes
        {"local function f() end\n", 0},
    };
    for (const Case& c : cases) {
        auto l = load(c.code);
        std::size_t entries = 0;
        for (const NodeRow& r : l->session.node_rows.rows()) {
            if (r.kind != "entry") continue;
            ++entries;
            EXPECT_EQ(r.title, "Script runs (cue fired / load)");
            EXPECT_TRUE(r.has_flow_out && !r.has_flow_in);
        }
        EXPECT_EQ(entries, c.entries) << c.code;
        // Showing the card is no edit: the script, the history and the engine's copy stay.
        EXPECT_EQ(l->window.code, c.code);
        EXPECT_TRUE(l->window.saved.empty()) << c.code;
        EXPECT_TRUE(l->session.history.undo.empty()) << c.code;
    }
    auto kept = load(unconnected);
    EXPECT_EQ(row_of(*kept, "print").flow_in_connected, false) << "the kept chain stays where it was";

    // The card alone writes nothing: a statement added after it and deleted leaves the empty script.
    auto l = load("");
    node_editor_on_node_selected(l->session.node_rows, l->session.wire_rows, row_of(*l, "entry").id, false);
    const auto items = palette_items();
    std::int32_t midi = -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].entry && items[i].entry->name == "sendMidiCC" && items[i].kind == PaletteKind::CallStatement)
            midi = static_cast<std::int32_t>(i);
    ASSERT_TRUE(node_editor_add_node(l->window, l->session, midi, 300, 40));
    ASSERT_NE(l->window.code, "");
    node_editor_on_node_selected(l->session.node_rows, l->session.wire_rows, row_of(*l, "sendMidiCC").id, false);
    ASSERT_TRUE(node_editor_delete_selection(l->window, l->session));
    EXPECT_EQ(l->window.code, "");
    EXPECT_EQ(l->session.node_rows.count(), 1u);
}
