// A whole editing session through the controller's handlers, as the Graph tab drives it, with the
// script checked by the real Lua compiler after every step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../fake_port.h"
#include "fake_engine.h"
#include "libraries.h"
#include "node_editor/controller.h"
#include "node_editor/open_script.h"
#include "node_editor/palette.h"
#include "testsupport/peer_skip.h"

using namespace nv::node_editor;
namespace fs = std::filesystem;

namespace {

std::int32_t palette_index(PaletteKind kind, std::string_view name = {}) {
    const auto items = palette_items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == kind &&
            (name.empty() || (items[i].entry && items[i].entry->name == name) || items[i].text == name))
            return static_cast<std::int32_t>(i);
    return -1;
}

class Scratch {
public:
    Scratch() : dir_(fs::temp_directory_path() / ("nv_node_session_" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~Scratch() { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const std::string& text) const {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string run(const std::string& cmd) const {
        std::string out;
        if (FILE* p = ::popen(("cd '" + dir_.string() + "' && " + cmd + " 2>&1").c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            last_status_ = ::pclose(p);
        }
        return out;
    }
    int last_status() const { return last_status_; }

private:
    fs::path dir_;
    mutable int last_status_ = -1;
};

// The viewer functions record their calls; the script runs, then each event function once.
constexpr std::string_view PRELUDE = R"lua(
local trace = {}
local function show(v)
    if type(v) == "string" then return string.format("%q", v) end
    return tostring(v)
end
local function recorder(name)
    return function(...)
        local parts = {}
        for i = 1, select("#", ...) do parts[#parts + 1] = show((select(i, ...))) end
        trace[#trace + 1] = name .. "(" .. table.concat(parts, ", ") .. ")"
    end
end
for _, name in ipairs({ "sendOSC", "sendOSCDest", "sendArtnet", "sendMidiCC", "sendMidiNote", "print" }) do
    _G[name] = recorder(name)
end
local chunk = assert(loadfile(arg[1]))
chunk()
io.write(table.concat(trace, "\n"), "\n")
)lua";

}  // namespace

// The script editor's window, its handlers and an engine, with a scratch folder for Lua's tools.
class NodeEditorSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v luac5.4 >/dev/null && command -v lua5.4 >/dev/null") != 0)
            NV_SKIP_WITHOUT_PEER() << "luac5.4 and lua5.4 are installed by scripts/setup";
        window->on_tab_changed = [this](std::int32_t tab) { h.tab_changed(tab); };
    }

    Scratch scratch;
    std::shared_ptr<test::FakePort> window = std::make_shared<test::FakePort>();
    NodeEditorHandlers h = node_editor_controller(window);
    test::FakeEngine engine;
    OpenedScript opened;
    GraphSession& session = h.context->session;
};

TEST_F(NodeEditorSession, ScriptedEditingSessionKeepsTheScriptValid) {
    engine.scripts[5] = "print(\"five\")\n";

    int step = 0;
    auto compiles = [&](const std::string& what) {
        const fs::path file = scratch.write("step" + std::to_string(++step) + ".lua", window->code);
        const std::string out = scratch.run("luac5.4 -p -- '" + file.string() + "'");
        EXPECT_EQ(scratch.last_status(), 0) << what << ":\n" << out << "\n" << window->code;
        EXPECT_FALSE(window->warning && window->status.starts_with("Generated Lua doesn't parse")) << what;
    };
    auto id_of = [&](std::string_view kind) {
        for (const NodeRow& r : session.node_rows.rows())
            if (r.kind == kind) return r.id;
        ADD_FAILURE() << "no node " << kind;
        return 0;
    };

    // Open cue 3 (no script yet) and show the Graph tab.
    open_script_editor(*window, session.history, engine, opened, cue_script_request(3, "Intro", "Deck 1"));
    EXPECT_EQ(window->example, cue_script_template());
    window->tab = 1;
    h.tab_changed(1);
    ASSERT_TRUE(window->editable);

    // The empty script shows its "Script runs" card from the start.
    ASSERT_EQ(session.node_rows.count(), 1u);
    EXPECT_EQ(session.node_rows.row(0)->kind, "entry");
    EXPECT_EQ(window->code, "");
    h.add_node(palette_index(PaletteKind::CallStatement, "sendOSC"), 300, 0);
    compiles("sendOSC");
    h.add_node(palette_index(PaletteKind::CallStatement, "print"), 600, 0);
    h.add_node(palette_index(PaletteKind::BinaryOperator, ".."), 300, 200);
    h.add_node(palette_index(PaletteKind::ForEach, "pairs"), 900, 0);
    compiles("more nodes");
    const std::int32_t entry = id_of("entry"), osc = id_of("sendOSC"), print = id_of("print"),
                       join = id_of("binop:..:"), loop = id_of("pairs");

    h.connect(entry * 64 + 1, osc * 64);
    h.connect(print * 64, osc * 64 + 1);  // dropped onto the output: either order
    h.connect(join * 64 + 32, print * 64 + 2);
    h.connect(print * 64 + 1, loop * 64);
    compiles("wired");
    EXPECT_EQ(session.wire_rows.count(), 4u);

    // Keystrokes in one field make one undo step.
    const std::size_t before_typing = session.history.undo.size();
    for (std::string text : {"/", "/s", "/sh", "/show"}) h.set_value_text(osc, 0, text);
    EXPECT_EQ(session.history.undo.size(), before_typing + 1);
    compiles("typed an address");
    h.set_value_text(osc, 1, "1 +");  // a bad value on purpose
    EXPECT_TRUE(window->warning);
    EXPECT_TRUE(window->status.starts_with("Generated Lua doesn't parse")) << window->status;
    h.set_value_text(osc, 1, "1 + 2");
    compiles("fixed the value");

    h.toggle_quote(join, 0);  // "a" becomes the expression a …
    compiles("expression");
    h.toggle_quote(join, 0);  // … and back to text
    h.set_value_text(join, 1, "!");
    compiles("quoted text");
    h.toggle_loop_order(loop);
    EXPECT_EQ(session.node_rows.rows().back().kind, "ipairs");
    compiles("loop order");
    h.add_argument(osc);
    compiles("argument added");
    EXPECT_EQ(session.node_rows.row(1)->values->count(), 3u);
    h.remove_argument(osc, 2);
    compiles("argument removed");

    // Drag: only the layout block changes.
    const std::string before_drag = window->code;
    h.drag_finished(join, 40, 8);
    compiles("dragged");
    EXPECT_NE(window->code, before_drag);
    EXPECT_EQ(before_drag.substr(0, before_drag.find("--[==[ graph layout")),
              window->code.substr(0, window->code.find("--[==[ graph layout")));

    // Delete the loop, then take it back and forth.
    h.node_clicked(loop, false);
    h.delete_selection();
    compiles("deleted");
    const std::string after_delete = window->code;
    h.undo();
    compiles("undo");
    EXPECT_NE(window->code, after_delete);
    h.redo();
    compiles("redo");
    EXPECT_EQ(window->code, after_delete);

    // Refusals record nothing.
    const std::string settled = window->code;
    const std::size_t steps = session.history.undo.size();
    h.add_node(static_cast<std::int32_t>(palette_items().size()), 0, 0);
    h.connect(osc * 64 + 1, print * 64 + 1);
    EXPECT_EQ(window->code, settled);
    EXPECT_EQ(session.history.undo.size(), steps);

    // The final script does what the graph shows.
    const fs::path prelude = scratch.write("prelude.lua", std::string(PRELUDE));
    const fs::path final_script = scratch.write("final.lua", window->code);
    const std::string trace = scratch.run("lua5.4 '" + prelude.string() + "' '" + final_script.string() + "'");
    EXPECT_EQ(trace, "sendOSC(\"/show\", 3)\nprint(\"a!\")\n") << window->code;
    EXPECT_TRUE(window->code.starts_with("sendOSC(\"/show\", 1 + 2)\nprint(\"a\" .. \"!\")\n")) << window->code;

    // Switch to cue 5: cue 3's text goes to the engine once, then cue 5 opens in the graph.
    const std::string cue3 = window->code;
    open_script_editor(*window, session.history, engine, opened, cue_script_request(5, "Outro", "Deck 2"));
    ASSERT_EQ(engine.set_calls.size(), 1u);
    EXPECT_EQ(engine.set_calls[0].first, 3u);
    EXPECT_EQ(engine.set_calls[0].second, cue3);
    EXPECT_EQ(window->code, "print(\"five\")\n");
    EXPECT_FALSE(window->can_undo);
    open_script_editor(*window, session.history, engine, opened, cue_script_request(3, "Intro", "Deck 1"));
    EXPECT_EQ(engine.set_calls.size(), 1u) << "cue 5 unchanged: nothing sent";
    EXPECT_EQ(window->code, cue3);
}

TEST_F(NodeEditorSession, AnEmptyCueScriptRunsWhatTheSearchAddsAfterScriptRuns) {
    window->tab = 1;
    open_script_editor(*window, session.history, engine, opened, cue_script_request(3, "Intro", "Deck 1"));
    ASSERT_EQ(session.node_rows.count(), 1u);
    const NodeRow entry = *session.node_rows.row(0);
    EXPECT_EQ(entry.title, "Script runs (cue fired / load)");
    EXPECT_EQ(window->code, "");
    EXPECT_FALSE(window->can_undo);

    // Click the card, then pick "Send OSC" in the search.
    h.node_clicked(entry.id, false);
    h.add_node(palette_index(PaletteKind::CallStatement, "sendOSC"), 320, 60);
    const fs::path script = scratch.write("cue3.lua", window->code);
    const std::string checked = scratch.run("luac5.4 -p -- '" + script.string() + "'");
    EXPECT_EQ(scratch.last_status(), 0) << checked << "\n" << window->code;
    EXPECT_EQ(window->code.find("not connected"), std::string::npos) << window->code;
    const fs::path prelude = scratch.write("prelude.lua", std::string(PRELUDE));
    const std::string trace = scratch.run("lua5.4 '" + prelude.string() + "' '" + script.string() + "'");
    EXPECT_TRUE(trace.starts_with("sendOSC(\"/cue\"")) << trace << "\n" << window->code;
    EXPECT_FALSE(window->warning) << window->status;

    // One Ctrl+Z takes back the card and its wire: the empty script, its card alone.
    h.undo();
    EXPECT_EQ(window->code, "");
    EXPECT_FALSE(window->can_undo);
    ASSERT_EQ(session.node_rows.count(), 1u);
    EXPECT_EQ(session.node_rows.row(0)->kind, "entry");
    EXPECT_EQ(session.wire_rows.count(), 0u);
}
