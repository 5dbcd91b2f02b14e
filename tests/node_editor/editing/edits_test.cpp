#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "../fake_port.h"
#include "libraries.h"
#include "node_editor/controller.h"
#include "node_editor/graph_edits.h"
#include "node_editor/graph_loading.h"
#include "node_editor/palette.h"
#include "node_editor/regenerate.h"
#include "node_editor/selection.h"

using namespace nv::node_editor;
using nv::node_editor::test::FakePort;
namespace v = nv::visual;

namespace {

std::int32_t palette_index(PaletteKind kind, std::string_view name = {}) {
    const auto items = palette_items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != kind) continue;
        if (!name.empty() && !(items[i].entry && items[i].entry->name == name) && items[i].text != name) continue;
        return static_cast<std::int32_t>(i);
    }
    ADD_FAILURE() << "no palette item";
    return -1;
}

const NodeRow& node(const GraphSession& s, std::int32_t id) {
    for (const NodeRow& r : s.node_rows.rows())
        if (r.id == id) return r;
    throw std::runtime_error("no node " + std::to_string(id));
}

std::vector<ValueRow> values(const GraphSession& s, std::int32_t id) { return node(s, id).values->rows(); }

std::vector<std::string> names(const GraphSession& s, std::int32_t id) {
    std::vector<std::string> out;
    for (const ValueRow& v : values(s, id)) out.push_back(v.name);
    return out;
}

// Everything an edit may change, to show that a refusal changed nothing.
struct Snapshot {
    std::vector<NodeRow> nodes;
    std::vector<std::vector<ValueRow>> values;
    std::vector<WireRow> wires;
    std::string code;
    std::size_t undo = 0;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const test::Loaded& l) {
    Snapshot s{
        l.session.node_rows.rows(), {}, l.session.wire_rows.rows(), l.window.code, l.session.history.undo.size()};
    for (const NodeRow& r : s.nodes) s.values.push_back(r.values->rows());
    for (NodeRow& r : s.nodes) r.values.reset();
    return s;
}

bool add(test::Loaded& l, std::int32_t index) { return node_editor_add_node(l.window, l.session, index, 10, 20); }

}  // namespace

TEST(NodeEditorEdits, AddedNodesGetFreshIdsAndVariableNames) {
    auto l = test::blank();
    ASSERT_TRUE(l->window.editable);
    ASSERT_TRUE(add(*l, -5));
    EXPECT_EQ(l->session.node_rows.rows().back().id, 1);
    EXPECT_EQ(l->session.node_rows.rows().back().kind, "entry");
    EXPECT_EQ(l->window.code, "") << "the card alone writes nothing";
    EXPECT_EQ(l->session.history.undo.size(), 0u);

    ASSERT_TRUE(add(*l, palette_index(PaletteKind::LocalVariable)));
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::LocalVariable)));
    EXPECT_EQ(node(l->session, 3).title, "local x2");
    EXPECT_EQ(names(l->session, 3), std::vector<std::string>{"x2"});

    const std::int32_t loop = palette_index(PaletteKind::NumericFor);
    ASSERT_TRUE(add(*l, loop));  // i
    ASSERT_TRUE(add(*l, loop));  // j
    ASSERT_TRUE(add(*l, loop));  // k
    ASSERT_TRUE(add(*l, loop));  // i2
    EXPECT_EQ(values(l->session, 5)[3].name, "j");
    EXPECT_EQ(values(l->session, 7)[3].name, "i2");

    ASSERT_TRUE(add(*l, palette_index(PaletteKind::ForEach, "ipairs")));
    EXPECT_EQ(values(l->session, 8)[2].name, "i3") << "i, i2 are taken by the loops above";
    EXPECT_EQ(values(l->session, 8)[3].name, "v");

    // With node ids 3 and 7 left, the next is 8.
    auto g = test::load("local a = 1\nlocal b = 2\n");
    std::vector<NodeRow> rows = g->session.node_rows.rows();
    ASSERT_GE(rows.size(), 2u);
    rows[0].id = 3;
    rows[1].id = 7;
    rows.resize(2);
    g->session.node_rows.replace_all(rows);
    g->session.wire_rows.replace_all({});
    ASSERT_TRUE(add(*g, 0));
    EXPECT_EQ(g->session.node_rows.rows().back().id, 8);
}

TEST(NodeEditorEdits, NewNodesFromPaletteItems) {
    const auto items = palette_items();
    auto made = [&](PaletteKind k, std::string_view name = {}) {
        return new_node_from_palette_item(items[static_cast<std::size_t>(palette_index(k, name))], 4);
    };
    const auto entry = made(PaletteKind::ScriptEntry);
    EXPECT_TRUE(entry.args.empty());
    EXPECT_TRUE(entry.has_flow_out);
    EXPECT_FALSE(entry.has_flow_in);
    const auto ret = made(PaletteKind::Return);
    EXPECT_TRUE(ret.has_flow_in && !ret.has_flow_out);
    const auto field = made(PaletteKind::GetField);
    EXPECT_EQ(field.args[1].value, "key");
    EXPECT_EQ(field.args[1].quote, "\"");
    EXPECT_FALSE(field.args[0].quotable);
    const auto each = made(PaletteKind::ForEach, "ipairs");
    EXPECT_EQ(each.kind, "ipairs");
    EXPECT_EQ(each.label, "For each item");
    EXPECT_EQ(each.args[1].value, "in order");
    EXPECT_EQ(each.args[2].name, "i");
    EXPECT_EQ(each.args[2].value, "position");
    EXPECT_EQ(each.args[3].value, "each item");
    const auto any = made(PaletteKind::CallAny);
    EXPECT_EQ(any.kind, "call::");
    EXPECT_EQ(any.label, "call a function");
    // sendOSC: address and the repeatable argument; as a value the function name comes first.
    const auto osc = made(PaletteKind::CallStatement, "sendOSC");
    EXPECT_EQ(osc.args.size(), 2u);
    const auto score = made(PaletteKind::CallValue, "fuzzyScore");
    EXPECT_EQ(score.args.front().name, "fn");
    EXPECT_EQ(score.args.front().value, "fuzzyScore");
    for (const auto& item : items) {
        const auto n = new_node_from_palette_item(item, 9);
        EXPECT_LE(n.args.size(), v::MAX_NODE_ARGS);
        EXPECT_TRUE(n.comment_before.empty() && n.comment_after.empty() && n.comment_end.empty());
    }
}

TEST(NodeEditorEdits, ConnectingPins) {
    auto l = test::blank();
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::ScriptEntry)));               // 1
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::CallStatement, "print")));    // 2
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::CallStatement, "sendOSC")));  // 3
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::BinaryOperator, "..")));      // 4
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::BinaryOperator, "+")));       // 5
    // The statements went after the one chain as they came; here they start apart.
    l->session.wire_rows.replace_all({});
    regenerate_code_from_graph(l->window, l->session);

    const Snapshot before = snapshot(*l);
    for (auto [a, b] : std::vector<std::pair<int, int>>{
             {65, 3 * 64 + 1},   // two outputs
             {128, 130},         // two pins of one node
             {65, 130},          // flow to value
             {4 * 64 + 32, 66},  // no such pin
             {9 * 64 + 1, 128},  // no such node
         }) {
        EXPECT_FALSE(node_editor_connect_pins(l->window, l->session, a, b)) << a << " " << b;
        EXPECT_EQ(snapshot(*l), before) << a << " " << b;
    }

    ASSERT_TRUE(node_editor_connect_pins(l->window, l->session, 128, 65));  // either order
    ASSERT_TRUE(node_editor_connect_pins(l->window, l->session, 65, 192));  // the flow output moves on
    ASSERT_EQ(l->session.wire_rows.count(), 1u);
    EXPECT_EQ(l->session.wire_rows.rows()[0].from_pin, 65);
    EXPECT_EQ(l->session.wire_rows.rows()[0].to_pin, 192);
    ASSERT_TRUE(node_editor_connect_pins(l->window, l->session, 4 * 64 + 32, 130));
    ASSERT_TRUE(node_editor_connect_pins(l->window, l->session, 5 * 64 + 32, 130));  // replaces the wire into 130
    ASSERT_TRUE(node_editor_connect_pins(l->window, l->session, 5 * 64 + 32, 195));  // an output feeds many
    std::vector<std::pair<int, int>> wires;
    for (const WireRow& w : l->session.wire_rows.rows()) wires.push_back({w.from_pin, w.to_pin});
    EXPECT_EQ(wires, (std::vector<std::pair<int, int>>{{65, 192}, {352, 130}, {352, 195}}));
    EXPECT_EQ(l->session.wire_rows.rows().back().id, 3) << "one more than the largest remaining id";
    EXPECT_EQ(l->session.wire_rows.rows()[1].width, 1.75f);
    EXPECT_EQ(l->session.wire_rows.rows()[0].width, 2.5f);
}

// The text of a script that runs: before the not-connected and the layout blocks.
std::string running_code(const std::string& script) {
    const std::size_t cut = std::min(script.find("--[==["), script.find("--[===["));
    return script.substr(0, cut);
}

TEST(NodeEditorEdits, StatementsFromTheSearchFollowTheOneSelectedCardOrTheOnlyChain) {
    struct Case {
        const char* what;
        const char* script;
        std::vector<std::string> selected;  // kinds, each the first card of that kind not yet chosen
        PaletteKind kind;
        const char* name;
        const char* runs;  // expected in the running code when wired; nullptr: added unwired
    };
    const Case cases[] = {
        {"after the entry of an empty script",
         "",
         {"entry"},
         PaletteKind::CallStatement,
         "sendMidiCC",
         "sendMidiCC(1, 20, 127)\n"},
        {"between two statements",
         "print(1)\nprint(2)\n",
         {"print"},
         PaletteKind::CallStatement,
         "sendMidiCC",
         "print(1)\nsendMidiCC(1, 20, 127)\nprint(2)\n"},
        {"into an event handler",
         "function onBeat(deck, beat, bpm)\nend\n",
         {"onBeat"},
         PaletteKind::CallStatement,
         "sendMidiCC",
         "function onBeat(deck, beat, bpm)\n    sendMidiCC(1, 20, 127)\nend\n"},
        {"a return at the end of a chain", "print(1)\n", {"print"}, PaletteKind::Return, "", "print(1)\nreturn"},
        // With nothing selected, a script whose one chain is plain to see gets it at that chain's end.
        {"nothing selected, an empty script",
         "",
         {},
         PaletteKind::CallStatement,
         "sendMidiCC",
         "sendMidiCC(1, 20, 127)\n"},
        {"nothing selected, one event handler",
         "function onBeat(deck, beat, bpm)\n    print(1)\n    print(2)\nend\n",
         {},
         PaletteKind::CallStatement,
         "sendMidiCC",
         "function onBeat(deck, beat, bpm)\n    print(1)\n    print(2)\n    sendMidiCC(1, 20, 127)\nend\n"},
        {"nothing selected, two event handlers",
         "function onBeat(deck, beat, bpm)\nend\nfunction onMeta(deck, title, artist, album)\nend\n",
         {},
         PaletteKind::CallStatement,
         "sendMidiCC",
         nullptr},
        {"nothing selected, the chain ends in a return",
         "function onBeat(deck, beat, bpm)\n    return\nend\n",
         {},
         PaletteKind::CallStatement,
         "sendMidiCC",
         nullptr},
        {"two cards selected",
         "print(1)\nprint(2)\n",
         {"print", "print"},
         PaletteKind::CallStatement,
         "sendMidiCC",
         nullptr},
        {"a value node", "", {"entry"}, PaletteKind::BinaryOperator, "+", nullptr},
        {"an event handler", "", {"entry"}, PaletteKind::EventHandler, "", nullptr},
        {"a return would cut the chain", "print(1)\nprint(2)\n", {"print"}, PaletteKind::Return, "", nullptr},
        {"a card without a flow output", "return 1\n", {"return"}, PaletteKind::CallStatement, "sendMidiCC", nullptr},
    };
    for (const Case& c : cases) {
        auto l = test::load(c.script);
        ASSERT_TRUE(l->window.editable) << c.what;
        std::vector<std::int32_t> chosen;
        for (const std::string& kind : c.selected)
            for (const NodeRow& r : l->session.node_rows.rows())
                if (r.kind == kind && std::ranges::find(chosen, r.id) == chosen.end()) {
                    chosen.push_back(r.id);
                    break;
                }
        ASSERT_EQ(chosen.size(), c.selected.size()) << c.what;
        for (std::int32_t id : chosen)
            node_editor_on_node_selected(l->session.node_rows, l->session.wire_rows, id, true);
        const std::vector<WireRow> wires_before = l->session.wire_rows.rows();
        const std::size_t steps = l->session.history.undo.size();

        ASSERT_TRUE(add(*l, palette_index(c.kind, c.name))) << c.what;
        const NodeRow added = l->session.node_rows.rows().back();
        EXPECT_EQ(l->session.history.undo.size(), steps + 1) << c.what << ": one undo step";
        const std::string runs = running_code(l->window.code);
        if (!c.runs) {
            EXPECT_EQ(l->session.wire_rows.rows(), wires_before) << c.what;
            EXPECT_EQ(added.selected, false) << c.what;
            continue;
        }
        EXPECT_NE(runs.find(c.runs), std::string::npos) << c.what << ":\n" << l->window.code;
        EXPECT_EQ(l->window.code.find("not connected"), std::string::npos) << c.what << ":\n" << l->window.code;
        EXPECT_EQ(l->session.wire_rows.count(), wires_before.size() + 1) << c.what;
        EXPECT_TRUE(std::ranges::any_of(l->session.wire_rows.rows(), [&](const WireRow& w) {
            return (chosen.empty() || w.from_pin == chosen.front() * 64 + 1) && w.to_pin == added.id * 64;
        })) << c.what;
        // The new card is the selection, so the next one follows it.
        for (const NodeRow& r : l->session.node_rows.rows()) EXPECT_EQ(r.selected, r.id == added.id) << c.what;

        // One undo takes back the card and its wires.
        const std::string after = l->window.code;
        step_script_history(l->window, l->session, true);
        EXPECT_EQ(l->window.code, c.script) << c.what;
        EXPECT_EQ(l->session.wire_rows.count(), wires_before.size()) << c.what;
        step_script_history(l->window, l->session, false);
        EXPECT_EQ(l->window.code, after) << c.what;
    }

    // Successive additions build a chain in the order they were made. Asked for on top of the card
    // it follows, a card goes beside it; elsewhere it stays where it was asked for.
    auto l = test::load("");
    const NodeRow entry = node(l->session, 1);
    node_editor_on_node_selected(l->session.node_rows, l->session.wire_rows, 1, false);
    ASSERT_TRUE(node_editor_add_node(l->window, l->session, palette_index(PaletteKind::CallStatement, "sendMidiCC"),
                                     entry.x + 5, entry.y + 5));
    EXPECT_EQ(node(l->session, 2).x, entry.x + entry.width + 60);
    EXPECT_EQ(node(l->session, 2).y, entry.y);
    ASSERT_TRUE(
        node_editor_add_node(l->window, l->session, palette_index(PaletteKind::CallStatement, "sendArtnet"), 900, 700));
    EXPECT_EQ(node(l->session, 3).x, 900);
    EXPECT_EQ(node(l->session, 3).y, 700);
    EXPECT_TRUE(running_code(l->window.code).starts_with("sendMidiCC(1, 20, 127)\nsendArtnet(")) << l->window.code;
}

TEST(NodeEditorEdits, DeletingTheSelection) {
    auto l = test::load("sendOSC(\"/a\", 1)\n");
    ASSERT_TRUE(l->window.editable);
    const Snapshot before = snapshot(*l);
    EXPECT_FALSE(node_editor_delete_selection(l->window, l->session)) << "nothing selected";
    EXPECT_EQ(snapshot(*l), before);

    ASSERT_TRUE(add(*l, palette_index(PaletteKind::BinaryOperator, "+")));
    const std::int32_t plus = l->session.node_rows.rows().back().id;
    const std::int32_t call = [&] {
        for (const NodeRow& r : l->session.node_rows.rows())
            if (r.kind == "sendOSC") return r.id;
        return 0;
    }();
    ASSERT_NE(call, 0);
    // The operator feeds the address; its text is emptied, so deleting the wire restores a default.
    ASSERT_TRUE(node_editor_connect_pins(l->window, l->session, plus * 64 + 32, call * 64 + 2));
    ASSERT_TRUE(node_editor_toggle_value_quote(l->window, l->session, call, 0));
    ASSERT_TRUE(node_editor_set_value_text(l->window, l->session, call, 0, ""));
    std::vector<WireRow> wires = l->session.wire_rows.rows();
    for (WireRow& w : wires) w.selected = w.to_pin == call * 64 + 2;
    l->session.wire_rows.replace_all(wires);
    ASSERT_TRUE(node_editor_delete_selection(l->window, l->session));
    const ValueRow address = values(l->session, call)[0];
    EXPECT_EQ(address.value, "/cue");
    EXPECT_EQ(address.quote, "\"");

    // A deleted node takes every wire touching it; the input it fed keeps its text.
    ASSERT_TRUE(node_editor_connect_pins(l->window, l->session, plus * 64 + 32, call * 64 + 3));
    ASSERT_TRUE(node_editor_set_value_text(l->window, l->session, call, 1, "typed"));
    std::vector<NodeRow> rows = l->session.node_rows.rows();
    for (NodeRow& r : rows) r.selected = r.id == plus;
    l->session.node_rows.replace_all(rows);
    ASSERT_TRUE(node_editor_delete_selection(l->window, l->session));
    EXPECT_EQ(values(l->session, call)[1].value, "typed");
    for (const WireRow& w : l->session.wire_rows.rows()) EXPECT_NE(w.from_pin / 64, plus);
    EXPECT_EQ(l->window.cleared_refs, std::vector<std::int32_t>{plus});
}

TEST(NodeEditorEdits, ViewOnlyGraphRefusesStructuralEdits) {
    auto l = test::load("sendOSC(\"/a\", 1)\nlocal = \n");
    ASSERT_FALSE(l->window.editable);
    std::vector<NodeRow> rows = l->session.node_rows.rows();
    for (NodeRow& r : rows) r.selected = true;
    l->session.node_rows.replace_all(rows);
    const Snapshot before = snapshot(*l);
    EXPECT_FALSE(add(*l, 0));
    EXPECT_FALSE(node_editor_connect_pins(l->window, l->session, 65, 130));
    EXPECT_FALSE(node_editor_delete_selection(l->window, l->session));
    EXPECT_EQ(snapshot(*l), before);

    // A drag still moves the rows; the script and the history stay.
    const float x = l->session.node_rows.rows()[0].x;
    node_editor_drag_finished(l->window, l->session, l->session.node_rows.rows()[0].id, 5, 0);
    EXPECT_EQ(l->session.node_rows.rows()[0].x, x + 5);
    EXPECT_EQ(l->window.code, before.code);
    EXPECT_EQ(l->session.history.undo.size(), before.undo);
}

TEST(NodeEditorEdits, ValuesNamesAndQuotes) {
    auto l = test::blank();
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::LocalVariable)));     // 1
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::ForEach, "pairs")));  // 2

    for (auto [text, lines] : std::vector<std::pair<std::string, int>>{{"a\nb", 2}, {"a\n", 2}, {"", 1}}) {
        ASSERT_TRUE(node_editor_set_value_text(l->window, l->session, 1, 0, text));
        EXPECT_EQ(values(l->session, 1)[0].line_count, lines) << text;
    }
    // Keystrokes in one field are one undo step; another field starts a new one.
    node_editor_set_value_name(l->window, l->session, 1, 0, "c");
    const std::size_t steps = l->session.history.undo.size();
    for (std::string t : {"1", "12", "123"}) node_editor_set_value_text(l->window, l->session, 1, 0, t);
    EXPECT_EQ(l->session.history.undo.size(), steps + 1);
    node_editor_set_value_name(l->window, l->session, 1, 0, "d");
    EXPECT_EQ(l->session.history.undo.size(), steps + 2);
    EXPECT_EQ(node(l->session, 1).title, "local d");
    node_editor_set_value_name(l->window, l->session, 2, 2, "key");
    EXPECT_EQ(node(l->session, 2).title, "For each pair") << "a loop keeps its title";

    // Text / expression switch.
    struct Case {
        std::string value, quote, want_value, want_quote;
    };
    for (const Case& c :
         std::vector<Case>{{"hello", "\"", "hello", ""}, {"\"hi\"", "", "hi", "\""}, {"x + 1", "", "x + 1", "\""}}) {
        std::vector<ValueRow> vs = values(l->session, 1);
        vs[0].value = c.value;
        vs[0].quote = c.quote;
        node(l->session, 1).values->replace_all(vs);
        const auto old_model = node(l->session, 1).values;
        ASSERT_TRUE(node_editor_toggle_value_quote(l->window, l->session, 1, 0));
        EXPECT_EQ(values(l->session, 1)[0].value, c.want_value);
        EXPECT_EQ(values(l->session, 1)[0].quote, c.want_quote);
        EXPECT_NE(node(l->session, 1).values, old_model) << "a new list, not a changed row";
    }

    ASSERT_TRUE(node_editor_toggle_loop_order(l->window, l->session, 2));
    EXPECT_EQ(node(l->session, 2).kind, "ipairs");
    EXPECT_EQ(node(l->session, 2).title, "For each item");
    auto vs = values(l->session, 2);
    EXPECT_EQ(vs[1].value, "in order");
    EXPECT_EQ(vs[2].name, "key");
    EXPECT_EQ(vs[2].value, "position");
    EXPECT_EQ(vs[3].value, "each item");
    ASSERT_TRUE(node_editor_toggle_loop_order(l->window, l->session, 2));
    vs = values(l->session, 2);
    EXPECT_EQ(vs[2].value, "each key");
    EXPECT_EQ(vs[3].value, "each value");

    const Snapshot before = snapshot(*l);
    EXPECT_FALSE(node_editor_toggle_loop_order(l->window, l->session, 1)) << "not a for-each loop";
    EXPECT_FALSE(node_editor_toggle_value_quote(l->window, l->session, 1, 5));
    EXPECT_FALSE(node_editor_set_value_text(l->window, l->session, 99, 0, "x"));
    EXPECT_EQ(snapshot(*l), before);
}

TEST(NodeEditorEdits, AddingAndRemovingArguments) {
    auto l = test::blank();
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::TableValue)));                // 1: #1 #2
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::CallStatement, "sendOSC")));  // 2
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::CallValue, "fuzzyScore")));   // 3
    ASSERT_TRUE(add(*l, palette_index(PaletteKind::LuaValue)));                  // 4

    ASSERT_TRUE(node_editor_add_argument(l->window, l->session, 1));
    EXPECT_EQ(names(l->session, 1), (std::vector<std::string>{"#1", "#2", "#3"}));
    EXPECT_EQ(values(l->session, 1)[2].value, "nil");

    // Removing "#1" renumbers the entries and moves the wire into the old "#3" to the new "#2".
    ASSERT_TRUE(node_editor_connect_pins(l->window, l->session, 4 * 64 + 32, 64 + 4));
    ASSERT_TRUE(node_editor_remove_argument(l->window, l->session, 1, 0));
    EXPECT_EQ(names(l->session, 1), (std::vector<std::string>{"#1", "#2"}));
    EXPECT_EQ(l->session.wire_rows.rows().back().to_pin, 64 + 3);
    EXPECT_EQ(l->window.cleared_pins, (std::vector<std::int32_t>{64 + 4, 64 + 36}));

    node_editor_set_value_name(l->window, l->session, 1, 1, "name");
    ASSERT_TRUE(node_editor_add_argument(l->window, l->session, 1));
    ASSERT_TRUE(node_editor_add_argument(l->window, l->session, 1));
    EXPECT_EQ(names(l->session, 1), (std::vector<std::string>{"#1", "name", "key", "key2"}));

    ASSERT_TRUE(node_editor_add_argument(l->window, l->session, 3));
    EXPECT_EQ(names(l->session, 3).back(), "arg");
    EXPECT_EQ(values(l->session, 3).back().value, "0");

    ASSERT_TRUE(node_editor_add_argument(l->window, l->session, 2));  // a second extra argument of sendOSC
    const std::size_t osc_args = values(l->session, 2).size();

    const Snapshot before = snapshot(*l);
    EXPECT_FALSE(node_editor_remove_argument(l->window, l->session, 3, 0)) << "the function name of a call value";
    EXPECT_FALSE(node_editor_remove_argument(l->window, l->session, 2, 0)) << "a fixed parameter";
    EXPECT_FALSE(node_editor_remove_argument(l->window, l->session, 2, 9));
    EXPECT_FALSE(node_editor_remove_argument(l->window, l->session, 4, 0));
    EXPECT_EQ(snapshot(*l), before);
    ASSERT_TRUE(node_editor_remove_argument(l->window, l->session, 2, 2));
    EXPECT_EQ(values(l->session, 2).size(), osc_args - 1);

    // A 31st argument is refused.
    while (values(l->session, 1).size() < v::MAX_NODE_ARGS)
        ASSERT_TRUE(node_editor_add_argument(l->window, l->session, 1));
    const Snapshot full = snapshot(*l);
    EXPECT_FALSE(node_editor_add_argument(l->window, l->session, 1));
    EXPECT_EQ(snapshot(*l), full);
}

// A node added from the search where it was opened, near the canvas's corner: the view pans at
// its zoom until the card is whole in view.
TEST(NodeEditorEdits, AnAddedCardIsBroughtIntoView) {
    auto window = std::make_shared<FakePort>();
    window->code = "";
    auto h = node_editor_controller(window);
    h.tab_changed(1);
    window->current_view = {1.5f, 0, 0};
    h.add_node(palette_index(PaletteKind::CallStatement, "sendOSC"), 640, 380);
    ASSERT_EQ(h.context->session.node_rows.count(), 2u);
    const NodeRow& added = h.context->session.node_rows.rows().back();
    const ViewTransform v = window->current_view;
    EXPECT_EQ(v.zoom, 1.5f);
    EXPECT_GE(v.pan_x + added.x * v.zoom, 0);
    EXPECT_GE(v.pan_y + added.y * v.zoom, 0);
    EXPECT_LE(v.pan_x + (added.x + added.width) * v.zoom, window->width);
    EXPECT_LE(v.pan_y + (added.y + added.height) * v.zoom, window->height);
    EXPECT_LT(v.pan_x, 0) << "it lay past the right edge";
}

TEST(NodeEditorEdits, HandlersRefuseOtherThreadsAndDroppedWindows) {
    auto window = std::make_shared<FakePort>();
    window->code = "";
    auto h = node_editor_controller(window);
    h.tab_changed(1);
    ASSERT_TRUE(window->editable);
    h.add_node(0, 1, 2);
    ASSERT_EQ(h.context->session.node_rows.count(), 2u) << "the empty script's card and the added one";
    const std::string code = window->code;
    const std::size_t steps = h.context->session.history.undo.size();

    std::thread([&] {
        h.add_node(0, 1, 2);
        h.set_value_text(1, 0, "x");
        h.undo();
        EXPECT_EQ(h.wire_at(0, 0), -1);
        EXPECT_TRUE(h.track_pointer_position(10, 10));
    }).join();
    EXPECT_EQ(h.context->session.node_rows.count(), 2u);
    EXPECT_EQ(window->code, code);
    EXPECT_EQ(h.context->session.history.undo.size(), steps);
    EXPECT_EQ(window->pointer_x, 0.0f);

    window->scale = 2.0;
    EXPECT_TRUE(h.track_pointer_position(300.5, 41));
    EXPECT_FLOAT_EQ(window->pointer_x, 150.25f);
    EXPECT_FLOAT_EQ(window->pointer_y, 20.5f);

    std::weak_ptr<FakePort> gone = window;
    window.reset();
    EXPECT_TRUE(gone.expired());
    h.add_node(0, 1, 2);
    h.delete_selection();
    EXPECT_EQ(h.pin_near(0, 0, 10), 0);
    EXPECT_EQ(h.wire_at(0, 0), -1);
    EXPECT_EQ(h.wire_path(WireEnds{}), "");
    EXPECT_TRUE(h.track_pointer_position(1, 1));
    EXPECT_EQ(h.context->session.node_rows.count(), 2u);
}
