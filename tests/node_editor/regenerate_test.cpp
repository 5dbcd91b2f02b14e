// Regeneration after an edit: stable text and positions, no row written twice, values and names
// judged as the view marks them, wire colours, argument counts and the status line's cases.
#include "node_editor/regenerate.h"

#include <gtest/gtest.h>

#include "node_editor/fake_port.h"
#include "node_editor/graph_loading.h"

using namespace nv::node_editor;
namespace v = nv::visual;

namespace {

using test::load;
using test::Loaded;

std::size_t index_of(const Loaded& l, std::string_view kind, int nth = 0) {
    for (std::size_t i = 0; i < l.session.node_rows.count(); ++i)
        if (l.session.node_rows.rows()[i].kind == kind && nth-- == 0) return i;
    throw std::runtime_error("no row " + std::string(kind));
}

void edit_value(Loaded& l, std::size_t node, std::size_t i, std::string value) {
    auto values = l.session.node_rows.rows()[node].values;
    ValueRow r = values->rows()[i];
    r.value = std::move(value);
    values->set_row(i, r);
}

const ValueRow& value_at(const Loaded& l, std::size_t node, std::size_t i) {
    return l.session.node_rows.rows()[node].values->rows()[i];
}

// Counts every row notification of both models and of every argument model.
struct WriteCounter {
    int writes = 0;
    explicit WriteCounter(GraphSession& s) {
        ListObserver o{[this](std::size_t) { ++writes; }, [this](std::size_t) { ++writes; }, [this] { ++writes; }};
        s.node_rows.observe(o);
        s.wire_rows.observe(o);
        for (const NodeRow& r : s.node_rows.rows()) r.values->observe(o);
    }
};

std::vector<std::pair<float, float>> positions(const GraphSession& s) {
    std::vector<std::pair<float, float>> out;
    for (const NodeRow& r : s.node_rows.rows()) out.push_back({r.x, r.y});
    return out;
}

const char* const scripts[] = {
    "-- header\nlocal x = 1 + 2\nif x > 2 then\n    print(x)\nend\n\nfunction onBeat(deck, beat, bpm)\n"
    "    sendOSC('/a', beat) -- why\nend\n",
    "local t = {1, k = 2, [3] = 4}\nfor _, v in ipairs(t) do print(v) end\n",
    "for line in it() do\n    print(line)\nend\nwhile true do break end\n",
};

}  // namespace

TEST(NodeEditorRegenerate, RegeneratingAgainWithoutAnEditChangesNothing) {
    for (const char* script : scripts) {
        auto l = load(script);
        regenerate_code_from_graph(l->window, l->session);
        const std::string first = l->window.code;
        const std::size_t steps = l->session.history.undo.size();
        EXPECT_NE(first.find("--[==[ graph layout"), std::string::npos);

        // The block keeps whole numbers, so the first reload rounds; from then on nothing moves.
        load_script_into_graph(l->window, l->session, false);
        const auto placed = positions(l->session);
        regenerate_code_from_graph(l->window, l->session);
        EXPECT_EQ(l->window.code, first) << script;
        EXPECT_EQ(l->session.history.undo.size(), steps) << "no second undo step: " << script;
        load_script_into_graph(l->window, l->session, false);
        EXPECT_EQ(positions(l->session), placed) << script;
        EXPECT_FALSE(l->window.warning) << l->window.status;
    }
}

TEST(NodeEditorRegenerate, ASecondCheckOverUnchangedRowsWritesNoRow) {
    for (const char* script : scripts) {
        auto l = load(script);
        WriteCounter counter(l->session);
        check_node_values(l->session.node_rows, l->session.wire_rows);
        EXPECT_EQ(counter.writes, 0) << script;
    }
    // After an edit only the changed row is written back.
    auto l = load("local s = 'a'\nsendMidiCC(1, 2, 3)\n");
    edit_value(*l, index_of(*l, "sendMidiCC"), 0, "s +");
    WriteCounter counter(l->session);
    check_node_values(l->session.node_rows, l->session.wire_rows);
    EXPECT_EQ(counter.writes, 1);
}

TEST(NodeEditorRegenerate, ValueAndNameChecks) {
    // A value that does not parse still reaches the Code tab, marked red.
    auto l = load("print(1)\n");
    const std::size_t print = index_of(*l, "print");
    edit_value(*l, print, 0, "1 +");
    regenerate_code_from_graph(l->window, l->session);
    EXPECT_NE(l->window.code.find("print(1 +)"), std::string::npos) << l->window.code;
    EXPECT_TRUE(l->window.status.starts_with("Generated Lua doesn't parse (fix the red values):\n"))
        << l->window.status;
    EXPECT_GT(l->window.status.size(), std::string("Generated Lua doesn't parse (fix the red values):\n").size());
    EXPECT_TRUE(l->window.warning);
    EXPECT_TRUE(value_at(*l, print, 0).value_invalid);

    struct Case {
        const char* script;
        const char* kind;
        std::size_t index;
        const char* value;
        bool invalid;
    };
    const Case cases[] = {
        {"print(1)\n", "print", 0, "f(", true},
        {"print(1)\n", "print", 0, "  ", false},
        {"print('x')\n", "print", 0, "f(", false},  // a quoted text is never parsed
        // An iterator is read as what follows "for _ in", not as what follows "return".
        {"for line in it() do end\n", "foreach", 0, "a do print(1) end for _ in b", false},
        {"for line in it() do end\n", "foreach", 0, "a do", true},
        {"x = 1\n", "set", 0, "1 1", true},
    };
    for (const Case& c : cases) {
        auto k = load(c.script);
        const std::size_t n = index_of(*k, c.kind);
        edit_value(*k, n, c.index, c.value);
        check_node_values(k->session.node_rows, k->session.wire_rows);
        EXPECT_EQ(value_at(*k, n, c.index).value_invalid, c.invalid) << c.script << " <- " << c.value;
    }

    // A wired input shows what it is plugged with and is never red, whatever stale text it holds.
    auto wired = load("local x = 1\nprint(x)\n");
    const std::size_t p = index_of(*wired, "print");
    edit_value(*wired, p, 0, "1 +");
    check_node_values(wired->session.node_rows, wired->session.wire_rows);
    EXPECT_FALSE(value_at(*wired, p, 0).value_invalid);
    EXPECT_EQ(value_at(*wired, p, 0).plugged_label, "x");
    EXPECT_TRUE(value_at(*wired, p, 0).in_connected);

    // Names: a "set" takes any assignable target, a "local" only a plain name.
    struct NameCase {
        const char* script;
        const char* kind;
        const char* name;
        bool invalid;
    };
    const NameCase names[] = {{"x = 1\n", "set", "t.x", false},         {"x = 1\n", "set", "  ", true},
                              {"x = 1\n", "set", "1x", true},           {"local x = 1\n", "local", "t.x", true},
                              {"local x = 1\n", "local", " y ", false}, {"local x = 1\n", "local", "end", true}};
    for (const NameCase& c : names) {
        auto k = load(c.script);
        const std::size_t n = index_of(*k, c.kind);
        auto values = k->session.node_rows.rows()[n].values;
        ValueRow r = values->rows()[0];
        r.name = c.name;
        values->set_row(0, r);
        check_node_values(k->session.node_rows, k->session.wire_rows);
        EXPECT_EQ(values->rows()[0].name_invalid, c.invalid) << c.kind << " " << c.name;
    }
}

TEST(NodeEditorRegenerate, RawBlocksAreJudgedAsAWhole) {
    for (auto [first, second, invalid] :
         {std::tuple{"if x then", "end", false}, std::tuple{"x =", "1 +", true}, std::tuple{"x = 1", "y = ", true}}) {
        NodeRow raw;
        raw.id = 1;
        raw.kind = "raw";
        raw.category = static_cast<std::int32_t>(v::NodeClass::RawLua);
        ValueRow a, b;
        a.value = first, b.value = second;
        a.value_editable = b.value_editable = true;
        raw.values->replace_all({a, b});
        NodeModel nodes({raw});
        WireModel wires;
        check_node_values(nodes, wires);
        EXPECT_EQ(raw.values->rows()[0].value_invalid, invalid) << first;
        EXPECT_EQ(raw.values->rows()[1].value_invalid, invalid) << second;
    }
}

TEST(NodeEditorRegenerate, WireColoursFollowTheTypesTheyCarry) {
    // A text plugged into a number input: the wire is widened and marked.
    auto l = load("local s = 'a'\nsendMidiCC(s, 1, 2)\n");
    const WireRow* bad = nullptr;
    for (const WireRow& w : l->session.wire_rows.rows())
        if (w.width != 2.5f) bad = &w;
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->width, 2.25f);
    EXPECT_EQ(bad->marker, 3);
    EXPECT_EQ(bad->color, v::wire_colour(v::ValueType::String));
    EXPECT_NE(l->window.status.find("Type hint: "), std::string::npos);

    // A value inside a larger expression keeps its thin look and is never marked, even a mismatched one.
    std::size_t k = static_cast<std::size_t>(bad - l->session.wire_rows.rows().data());
    WireRow thin = *bad;
    thin.width = 1.0f;
    l->session.wire_rows.set_row(k, thin);
    check_node_values(l->session.node_rows, l->session.wire_rows);
    const WireRow& after = l->session.wire_rows.rows()[k];
    v::Rgba text = v::wire_colour(v::ValueType::String);
    text.alpha = 115;
    EXPECT_EQ(after.width, 1.0f);
    EXPECT_EQ(after.marker, -1);
    EXPECT_EQ(after.color, text);
    // Flow wires keep their look.
    for (const WireRow& w : l->session.wire_rows.rows()) {
        if (w.width != 2.5f) continue;
        EXPECT_EQ(w.color, (v::Rgba{0xE1, 0xE1, 0xE1, 255}));
    }
}

TEST(NodeEditorRegenerate, ArgumentCountMessages) {
    v::ScriptFunctionTable table;
    v::CallSignature two{"two", {{"a"}, {"b"}}, std::nullopt, 0, v::SignatureSource::ScriptFunction};
    v::CallSignature optional{"opt", {{"a"}, {"b"}, {"c"}}, std::nullopt, 2, v::SignatureSource::ScriptFunction};
    v::CallSignature many{"many", {{"a"}}, v::SignatureParam{"rest"}, 0, v::SignatureSource::ScriptFunction};
    table["two"] = two;
    table["opt"] = optional;
    table["many"] = many;
    auto call = [](std::string kind, std::size_t args) {
        v::GraphNode n;
        n.kind = std::move(kind);
        n.category = static_cast<std::uint8_t>(v::NodeClass::Call);
        n.args.assign(args, v::make_arg("a", "1"));
        return n;
    };
    const std::vector<v::GraphNode> nodes{call("two", 1), call("two", 2),  call("two", 3),  call("opt", 0),
                                          call("opt", 2), call("many", 5), call("many", 0), call("unknownFn", 9)};
    EXPECT_EQ(call_arity_messages(nodes, table),
              (std::vector<std::string>{"two takes 2 argument(s), given 1", "two takes 2 argument(s), given 3",
                                        "opt takes 1 to 3 argument(s), given 0", "many takes 1 argument(s), given 0"}));
}

TEST(NodeEditorRegenerate, StatusCases) {
    // Success.
    auto ok = load("print(1)\nprint(2)\n");
    regenerate_code_from_graph(ok->window, ok->session);
    EXPECT_EQ(ok->window.status, "Generated from 3 nodes");
    EXPECT_FALSE(ok->window.warning);

    // A node no event reaches any more.
    std::vector<WireRow> kept;
    const std::int32_t second = ok->session.node_rows.rows()[index_of(*ok, "print", 1)].id;
    for (const WireRow& w : ok->session.wire_rows.rows())
        if (w.to_pin != second * 64) kept.push_back(w);
    ok->session.wire_rows.replace_all(kept);
    regenerate_code_from_graph(ok->window, ok->session);
    EXPECT_EQ(ok->window.status,
              "1 node(s) aren't connected to an event, so they don't run (kept in a comment at the end of the script)");
    EXPECT_TRUE(ok->window.warning);

    // Argument counts come before type hints.
    auto both = load("function f(a, b) end\nf(1)\nsendMidiCC('a', 1, 2)\n");
    regenerate_code_from_graph(both->window, both->session);
    EXPECT_TRUE(both->window.status.starts_with("f takes 2 argument(s), given 1\nType hint: ")) << both->window.status;
    EXPECT_TRUE(both->window.warning);

    // A value cycle is cut and reported, not called a success.
    auto cycle = load("x = 1 + 2\n");
    const std::int32_t op = cycle->session.node_rows.rows()[index_of(*cycle, "binop:+:")].id;
    cycle->session.wire_rows.append({99, op * 64 + 32, op * 64 + 2, {}, 1.75f, -1, false});
    regenerate_code_from_graph(cycle->window, cycle->session);
    EXPECT_EQ(cycle->window.status, "1 value(s) replaced by nil (value cycle or too large)");
    EXPECT_TRUE(cycle->window.warning);
}

TEST(NodeEditorRegenerate, RowNotificationsNeverStartAnotherRun) {
    auto l = load("local x = 1\nprint(x)\n");
    int runs = 0;
    auto again = [&] {
        ++runs;
        regenerate_code_from_graph(l->window, l->session);
    };
    l->session.node_rows.observe({[&](std::size_t) { again(); }, nullptr, nullptr});
    l->session.wire_rows.observe({[&](std::size_t) { again(); }, nullptr, nullptr});
    edit_value(*l, index_of(*l, "local"), 0, "'text'");
    const auto before = l->window.saved.size();
    regenerate_code_from_graph(l->window, l->session);
    EXPECT_GT(runs, 0) << "the edit changed a row's types";
    EXPECT_EQ(l->window.saved.size(), before + 1) << "one text, one validation";
}
