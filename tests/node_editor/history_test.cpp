// The edit history: typed edits in one field merge, at most 100 steps, a new step clears redo,
// an unchanged text records nothing, and the text reaches the window as if typed.
#include "node_editor/history.h"

#include <gtest/gtest.h>

#include "node_editor/fake_port.h"
#include "node_editor/graph_loading.h"

using namespace nv::node_editor;

namespace {

void typed(test::FakePort& w, ScriptHistory& h, std::string text, EditKey key) {
    h.pending_edit = key;
    set_editor_code(w, h, text);
}

}  // namespace

TEST(NodeEditorHistory, KeystrokesInOneFieldMakeOneStep) {
    test::FakePort w;
    ScriptHistory h;
    w.code = "start";
    const EditKey field{3, 0, 0}, other{3, 1, 0}, name{3, 0, 1};
    typed(w, h, "a", field);
    typed(w, h, "ab", field);
    typed(w, h, "abc", field);
    EXPECT_EQ(h.undo, (std::deque<std::string>{"start"}));
    typed(w, h, "abcd", other);
    typed(w, h, "abcde", name);
    EXPECT_EQ(h.undo.size(), 3u) << "another field, or the name of the same row, is a new step";
    set_editor_code(w, h, "graph edit");
    typed(w, h, "typed again", name);
    EXPECT_EQ(h.undo.size(), 5u) << "the same field after another edit starts a new step";
    // A change from elsewhere between two keystrokes also splits them.
    typed(w, h, "x1", field);
    w.code = "typed in the Code tab";
    typed(w, h, "x2", field);
    EXPECT_EQ(h.undo.back(), "typed in the Code tab");
}

TEST(NodeEditorHistory, DepthRedoAndUnchangedTexts) {
    test::FakePort w;
    ScriptHistory h;
    w.code = "t0";
    refresh_history_flags(w, h);
    EXPECT_FALSE(w.can_undo);
    for (int i = 1; i <= 101; ++i) set_editor_code(w, h, "t" + std::to_string(i));
    EXPECT_EQ(h.undo.size(), 100u);
    EXPECT_EQ(h.undo.front(), "t1") << "the oldest text went";
    EXPECT_TRUE(w.can_undo);

    h.redo = {"r"};
    set_editor_code(w, h, "t101");
    EXPECT_EQ(h.redo.size(), 1u) << "the same text records nothing";
    EXPECT_EQ(h.undo.size(), 100u);
    set_editor_code(w, h, "t102");
    EXPECT_TRUE(h.redo.empty());
    EXPECT_FALSE(w.can_redo);

    reset_script_history(h);
    EXPECT_TRUE(h.undo.empty() && h.redo.empty() && h.last_set_text.empty() && !h.last_edit && !h.pending_edit);
}

TEST(NodeEditorHistory, TheTextReachesTheWindowAsIfTyped) {
    test::FakePort w;
    w.cue = 12;
    w.example = "-- example";
    ScriptHistory h;
    set_editor_code(w, h, "print(1)\n");
    EXPECT_EQ(w.calls, (std::vector<std::string>{"editor_text", "set_script_text", "save"}));
    EXPECT_EQ(w.editor_text, "print(1)\n");
    EXPECT_EQ(w.code, "print(1)\n");
    EXPECT_EQ(w.saved, (std::vector<std::string>{"print(1)\n"}));
    EXPECT_EQ(w.last_save_cue, 12);
    EXPECT_EQ(w.last_save_example, "-- example");
}

TEST(NodeEditorHistory, UndoAndRedoStepThroughTheStacks) {
    test::FakePort w;
    GraphSession s;
    w.code = "print(1)\n";
    load_script_into_graph(w, s, true);
    set_editor_code(w, s.history, "print(1)\nprint(2)\n");
    set_editor_code(w, s.history, "print(1)\nprint(2)\nprint(3)\n");
    s.history.last_edit = EditKey{1, 0, 0};

    step_script_history(w, s, true);
    EXPECT_EQ(w.code, "print(1)\nprint(2)\n");
    EXPECT_EQ(s.history.undo.size(), 1u);
    EXPECT_EQ(s.history.redo.size(), 1u);
    EXPECT_FALSE(s.history.last_edit);
    EXPECT_TRUE(w.can_undo && w.can_redo);
    EXPECT_EQ(s.node_rows.count(), 3u) << "the graph shows the restored text";
    EXPECT_EQ(w.saved.back(), "print(1)\nprint(2)\n") << "validated like a typed text";

    step_script_history(w, s, false);
    EXPECT_EQ(w.code, "print(1)\nprint(2)\nprint(3)\n");
    EXPECT_EQ(s.node_rows.count(), 4u);
    EXPECT_FALSE(w.can_redo);

    step_script_history(w, s, true);
    step_script_history(w, s, true);
    EXPECT_EQ(w.code, "print(1)\n");
    EXPECT_FALSE(w.can_undo);
    const auto calls = w.calls.size();
    step_script_history(w, s, true);
    EXPECT_EQ(w.calls.size(), calls) << "an empty stack changes nothing";
    EXPECT_EQ(w.code, "print(1)\n");
}
