#include "node_editor/open_script.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../fake_port.h"
#include "fake_engine.h"
#include "libraries.h"
#include "node_editor/controller.h"
#include "project/cuelist.h"

using namespace nv::node_editor;
using nv::node_editor::test::FakeEngine;
using nv::node_editor::test::FakePort;

namespace {

struct Editor {
    std::shared_ptr<FakePort> window = std::make_shared<FakePort>();
    NodeEditorHandlers handlers = node_editor_controller(window);
    FakeEngine engine;
    OpenedScript opened;
    Editor() {
        window->on_tab_changed = [this](std::int32_t tab) { handlers.tab_changed(tab); };
    }
    void open(const OpenScriptRequest& r) {
        open_script_editor(*window, handlers.context->session.history, engine, opened, r);
    }
};

}  // namespace

TEST(NodeEditorOpenScript, CueWithoutScriptOffersTheTemplateAtTheDefaultSize) {
    Editor e;
    e.open(cue_script_request(3, "Intro", "Deck 1"));
    EXPECT_EQ(e.window->code, "");
    EXPECT_EQ(e.window->example, cue_script_template());
    EXPECT_TRUE(e.window->script_ok);
    EXPECT_EQ(e.window->script_message, "");
    EXPECT_EQ(e.window->title, "Intro");
    EXPECT_EQ(e.window->context, "Deck 1");
    EXPECT_EQ(e.window->cue, 3);
    EXPECT_TRUE(e.window->shown);
    EXPECT_EQ(e.window->size, std::make_pair(700.0f, 500.0f));
    EXPECT_TRUE(cue_script_template().starts_with("\n-- Example Lua script for Nembra Viewer\n"));
    EXPECT_TRUE(global_script_template().ends_with("-- Your code here\nend\n\n"));
    EXPECT_LE(e.engine.longest_wait, ENGINE_ANSWER_WAIT);
    EXPECT_GT(e.engine.longest_wait, std::chrono::seconds(4));

    // Closed and opened again: the default size again, here the global script's.
    e.window->shown = false;
    e.window->size = {1, 1};
    e.open(global_script_request());
    EXPECT_EQ(e.window->size, std::make_pair(800.0f, 600.0f));
    EXPECT_EQ(e.window->example, global_script_template());
    EXPECT_EQ(e.engine.requests.back(), "get " + std::to_string(nv::project::GLOBAL_SCRIPT_ID));
}

TEST(NodeEditorOpenScript, StoredScriptsAreValidated) {
    const std::string twice = "function onBeat(d, b, bpm) end\nfunction onBeat(d, b, bpm) end\n";
    struct Case {
        const char* what;
        std::int32_t cue;
        std::string text;
        bool ok;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a valid cue script", 3, "print(1)\n", true, ""},
        {"duplicate handlers in the global script", -1, twice, false,
         "onBeat is defined 2 times; only the last definition runs"},
        {"the same text as a cue script", 4, twice, true, ""},
        {"a compile error", 5, "syntax error here", false, "[string \"script\"]:1: syntax error near 'error'"},
    };
    for (const Case& c : cases) {
        Editor e;
        e.engine.scripts[engine_cue_id(c.cue)] = c.text;
        e.engine.errors[engine_cue_id(c.cue)] = "attempt to call a nil value";
        e.open(c.cue == -1 ? global_script_request() : cue_script_request(c.cue, "t", "c"));
        EXPECT_EQ(e.window->code, c.text) << c.what;
        EXPECT_EQ(e.window->editor_text, c.text) << c.what;
        EXPECT_EQ(e.window->example, "") << c.what;
        EXPECT_EQ(e.window->script_ok, c.ok) << c.what;
        EXPECT_EQ(e.window->script_message, c.message) << c.what;
        EXPECT_EQ(e.window->last_error, "attempt to call a nil value") << c.what;
    }
}

TEST(NodeEditorOpenScript, SwitchingHandsBackOnlyChangedTextAndReloadsTheGraphTab) {
    Editor e;
    e.engine.scripts[3] = "print(\"three\")\n";
    e.engine.scripts[5] = "print(\"five\")\n";
    e.open(cue_script_request(3, "t", "c"));
    e.window->calls.clear();

    // The same script again only raises the window; unsaved changes stay.
    e.window->code = "print(\"edited\")\n";
    e.open(cue_script_request(3, "t", "c"));
    EXPECT_EQ(e.window->calls, std::vector<std::string>{"raise"});
    EXPECT_TRUE(e.engine.set_calls.empty());

    // Switching to cue 5 with the Graph tab showing: cue 3's text goes first, then the graph reloads.
    e.window->tab = 1;
    e.window->can_undo = true;
    e.open(cue_script_request(5, "t", "c"));
    ASSERT_EQ(e.engine.set_calls.size(), 1u);
    EXPECT_EQ(e.engine.set_calls[0], std::make_pair(3u, std::string("print(\"edited\")\n")));
    EXPECT_EQ(e.engine.requests.back(), "validate");
    EXPECT_FALSE(e.window->can_undo);
    EXPECT_TRUE(e.window->editable);
    EXPECT_TRUE(std::ranges::any_of(e.handlers.context->session.node_rows.rows(),
                                    [](const NodeRow& r) { return r.kind == "print"; }));

    // Unchanged text is not sent back.
    e.open(cue_script_request(3, "t", "c"));
    EXPECT_EQ(e.engine.set_calls.size(), 1u);
    // With the Code tab showing the graph is not loaded.
    e.window->tab = 0;
    e.window->calls.clear();
    e.open(cue_script_request(5, "t", "c"));
    EXPECT_EQ(std::count(e.window->calls.begin(), e.window->calls.end(), "tab_changed"), 0);
}

TEST(NodeEditorOpenScript, AStuckEngineNeitherFreezesNorOverwrites) {
    Editor e;
    e.engine.scripts[3] = "print(3)\n";
    e.engine.stuck = true;
    e.open(cue_script_request(3, "t", "c"));
    EXPECT_EQ(e.window->code, "");
    EXPECT_FALSE(e.window->script_ok);
    EXPECT_EQ(e.window->script_message, "Failed to load the stored script");
    EXPECT_EQ(e.window->example, "");
    e.engine.stuck = false;
    e.open(cue_script_request(5, "t", "c"));
    EXPECT_TRUE(e.engine.set_calls.empty()) << "the empty text it could not load must not replace cue 3's script";
    EXPECT_EQ(e.engine.scripts[3], "print(3)\n");

    e.engine.validation_stuck = true;
    e.engine.scripts[6] = "print(6)\n";
    e.open(cue_script_request(6, "t", "c"));
    EXPECT_FALSE(e.window->script_ok);
    EXPECT_EQ(e.window->script_message, "Failed to receive validation result");

    e.window->shown = false;
    e.window->show_error = "no display";
    e.open(cue_script_request(7, "t", "c"));  // logged; the properties stay filled
    EXPECT_EQ(e.window->cue, 7);
}

// The Graph tab fits a script's graph to the canvas the first time it shows it; back from the
// Code tab it keeps the zoom and pan the person chose, until another script is opened.
TEST(NodeEditorOpenScript, TheGraphKeepsThePersonsViewAcrossTheCodeTab) {
    Editor e;
    e.engine.scripts[3] = "print(\"three\")\nprint(\"again\")\n";
    e.engine.scripts[5] = "print(\"five\")\n";
    e.open(cue_script_request(3, "t", "c"));
    e.window->tab = 1;
    e.handlers.tab_changed(1);
    const ViewTransform fitted = e.window->current_view;
    const ViewTransform chosen{2.5f, 40.0f, -30.0f};
    ASSERT_NE(fitted.zoom, chosen.zoom);
    e.window->current_view = chosen;
    e.window->tab = 0;
    e.handlers.tab_changed(0);
    e.window->tab = 1;
    e.handlers.tab_changed(1);
    EXPECT_EQ(e.window->current_view.zoom, chosen.zoom);
    EXPECT_EQ(e.window->current_view.pan_x, chosen.pan_x);
    EXPECT_EQ(e.window->current_view.pan_y, chosen.pan_y);
    // Another script, opened with the Graph tab showing, is fitted.
    e.open(cue_script_request(5, "t", "c"));
    EXPECT_NE(e.window->current_view.zoom, chosen.zoom);
}
