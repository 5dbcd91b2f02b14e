// The Script Editor's handlers over a fake window, engine and dialogs: what each action hands the
// engine and in which order, what the window is told, and the console's buffer and its posts.
#include <gtest/gtest.h>

#include <thread>

#include "app/shell/script_editor_actions.h"
#include "node_editor/editing/fake_engine.h"
#include "node_editor/fake_port.h"
#include "project/fake_dialogs.h"
#include "testsupport/temp_dir.h"

namespace nv::shell {
namespace {

using node_editor::test::FakeEngine;
using node_editor::test::FakePort;

struct Editor {
    std::shared_ptr<FakePort> window = std::make_shared<FakePort>();
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<project::test::FakeDialogs> dialogs = std::make_shared<project::test::FakeDialogs>();
    std::vector<std::string> sent;  // engine requests in order, stores and runs
    ScriptEditorPorts ports;

    Editor() {
        ports.window = window;
        ports.engine = engine;
        ports.dialogs = dialogs;
        ports.script_label = [w = window.get()] { return w->title; };
        ports.run_from_editor = [this](std::uint32_t cue, const std::string& code) {
            sent.push_back("run " + std::to_string(cue) + " " + code);
        };
    }
    // Engine stores seen so far, as "set <cue> <text>".
    std::vector<std::string> stores() const {
        std::vector<std::string> out;
        for (const auto& [cue, text] : engine->set_calls) out.push_back("set " + std::to_string(cue) + " " + text);
        return out;
    }
};

TEST(ScriptEditorActions, DuplicateEventFunctionsWarnOnlyInTheGlobalScript) {
    Editor e;
    const std::string twice = "function onBeat(d) end\nfunction onBeat(d) end\n";
    validate_edited_script(e.ports, twice, -1);
    EXPECT_FALSE(e.window->script_ok);
    EXPECT_EQ(e.window->script_message, "onBeat is defined 2 times; only the last definition runs");
    validate_edited_script(e.ports, twice, 4);
    EXPECT_TRUE(e.window->script_ok);
    EXPECT_EQ(e.window->script_message, "");
    // A compile error wins over the warning.
    validate_edited_script(e.ports, twice + "syntax error here", -1);
    EXPECT_FALSE(e.window->script_ok);
    EXPECT_NE(e.window->script_message.find("syntax error near"), std::string::npos);
    EXPECT_TRUE(e.engine->set_calls.empty()) << "a check stores nothing";
}

TEST(ScriptEditorActions, RunStoresTheCueScriptBeforeRunningItAndNothingForTheGlobalScript) {
    Editor e;
    e.engine->scripts[7] = "x = 1";
    open_cue_script(e.ports, "Night Drive", 7, "drop");
    EXPECT_EQ(e.window->title, "drop");
    EXPECT_EQ(e.window->context, "Night Drive");
    e.window->code = "x = 2";
    // The run request is checked against the stores made before it.
    e.ports.run_from_editor = [&](std::uint32_t cue, const std::string& code) {
        EXPECT_EQ(e.stores(), std::vector<std::string>{"set 7 x = 2"});
        e.sent.push_back("run " + std::to_string(cue) + " " + code);
    };
    run_edited_script(e.ports);
    EXPECT_EQ(e.sent, std::vector<std::string>{"run 7 x = 2"});
    // A close after the run has nothing new to hand over.
    store_edited_script(e.ports);
    EXPECT_EQ(e.engine->set_calls.size(), 1u);

    e.window->shown = false;
    open_global_script(e.ports);
    e.window->code = "y = 1";
    run_edited_script(e.ports);
    EXPECT_EQ(e.sent.size(), 1u);
    EXPECT_EQ(e.engine->set_calls.size(), 1u);
}

TEST(ScriptEditorActions, CloseHandsOverOnlyAChangedText) {
    Editor e;
    e.engine->scripts[3] = "a = 1";
    // A window never pointed at a script stores nothing (cue 0's script stays).
    store_edited_script(e.ports);
    EXPECT_TRUE(e.engine->set_calls.empty());

    open_cue_script(e.ports, "T", 3, "L");
    store_edited_script(e.ports);
    EXPECT_TRUE(e.engine->set_calls.empty()) << "unchanged";
    e.window->code = "a = 2";
    store_edited_script(e.ports);
    store_edited_script(e.ports);
    EXPECT_EQ(e.stores(), std::vector<std::string>{"set 3 a = 2"});

    // The global script is stored under its own id; the exit path waits for its store.
    e.window->shown = false;
    open_global_script(e.ports);
    e.window->code = "g = 1";
    std::vector<std::string> waited;
    e.ports.store_and_wait = [&](std::uint32_t cue, const std::string& code) {
        waited.push_back(std::to_string(cue) + " " + code);
        return true;
    };
    store_edited_script_before_exit(e.ports);
    store_edited_script(e.ports);
    EXPECT_EQ(waited, std::vector<std::string>{"4294967295 g = 1"});
    EXPECT_EQ(e.engine->set_calls.size(), 1u) << "the close after the exit's store has nothing new";
}

TEST(ScriptEditorActions, SaveProposesTheLabelAndLoadTurnsCrLfIntoLf) {
    Editor e;
    test::TempDir dir;
    open_cue_script(e.ports, "Night Drive", 2, "Drop: 1/2");
    e.window->code = "print(1)\n";
    e.dialogs->answers.push_back(dir.path() / "saved");
    save_script_file(e.ports);
    ASSERT_EQ(e.dialogs->asked.size(), 1u);
    EXPECT_EQ(e.dialogs->asked[0].request.proposed_name, "Drop_ 1_2.lua");
    EXPECT_EQ(e.dialogs->asked[0].request.filter_name, "Lua scripts");
    EXPECT_EQ(test::read_file(dir.path() / "saved.lua"), "print(1)\n");

    test::write_file(dir.path() / "in.lua", "a = 1\r\nb = 2\r\n");
    e.dialogs->answers.push_back(dir.path() / "in.lua");
    e.window->calls.clear();
    load_script_file(e.ports);
    EXPECT_EQ(e.window->code, "a = 1\nb = 2\n");
    // The loaded text is checked as an edit would be.
    EXPECT_EQ(e.window->calls, (std::vector<std::string>{"set_script_text", "save"}));
    EXPECT_TRUE(e.engine->set_calls.empty()) << "loading stores nothing until the close or Run";

    e.dialogs->answers.push_back(dir.path() / "missing.lua");
    load_script_file(e.ports);
    EXPECT_EQ(e.window->code, "a = 1\nb = 2\n");
}

TEST(ScriptEditorActions, RunErrorsShowOnlyForTheShownScript) {
    Editor e;
    e.engine->errors[5] = "[10:00:00] old";
    open_cue_script(e.ports, "T", 5, "L");
    EXPECT_EQ(e.window->last_error, "[10:00:00] old");
    show_run_error(e.ports, 6, "[10:00:01] other cue");
    EXPECT_EQ(e.window->last_error, "[10:00:00] old");
    // A fixed script clears its "Last run failed".
    show_run_error(e.ports, 5, "");
    EXPECT_EQ(e.window->last_error, "");
}

// A console whose posts wait in a queue until the test runs them, as the UI loop would.
struct Console {
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    std::vector<std::string> shown;
    std::vector<std::chrono::milliseconds> delays;
    std::shared_ptr<ScriptConsole> console = ScriptConsole::make(
        [this](std::function<void()> task, std::chrono::milliseconds delay) {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(task));
            delays.push_back(delay);
        },
        [this](const std::string& text) { shown.push_back(text); });

    void run_posted() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex);
            tasks.swap(posted);
        }
        for (auto& t : tasks) t();
    }
};

std::string lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += (i > from ? "\n" : "") + std::to_string(i);
    return text;
}

TEST(ScriptConsole, KeepsTheLast200LinesAndPostsOnceUntilTheUpdateRuns) {
    Console c;
    for (int i = 1; i <= 201; ++i) c.console->append(std::to_string(i));
    EXPECT_EQ(c.posted.size(), 1u);
    c.run_posted();
    EXPECT_EQ(c.shown, std::vector<std::string>{lines(2, 201)});
    c.console->append("202");
    c.run_posted();
    EXPECT_EQ(c.shown.back(), lines(3, 202));
    // The first update comes at once, the next no sooner than the gap after the one before.
    ASSERT_EQ(c.delays.size(), 2u);
    EXPECT_EQ(c.delays[0].count(), 0);
    EXPECT_GT(c.delays[1].count(), 0);
    EXPECT_LE(c.delays[1], kConsoleUpdateGap);
    ScriptEditorPorts ports;
    ports.console = c.console;
    clear_script_console(ports);
    EXPECT_EQ(c.shown.back(), "");
    EXPECT_EQ(c.console->joined(), "");
}

TEST(ScriptConsole, APrintingLoopOnAnotherThreadCostsTheUiLoopFewUpdates) {
    Console c;
    std::thread printer([&] {
        for (int i = 1; i <= 10'000; ++i) c.console->append(std::to_string(i));
    });
    std::size_t updates = 0;
    while (updates < 10'000) {
        c.run_posted();
        updates = c.shown.size();
        if (c.shown.size() && c.shown.back().ends_with("\n10000")) break;
        std::this_thread::yield();
    }
    printer.join();
    c.run_posted();
    EXPECT_EQ(c.shown.back(), lines(9'801, 10'000));
    EXPECT_LT(c.shown.size(), 2'000u) << "one update shows all lines that came before it ran";
}

TEST(ScriptConsole, LongLinesAreCutAtACharacterBoundary) {
    const std::string ascii(5'000, 'a');
    EXPECT_EQ(cut_console_line(ascii), std::string(4'096, 'a') + "\xE2\x80\xA6");
    // "é" (two bytes) across the limit is dropped whole.
    const std::string accented = std::string(4'095, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(cut_console_line(accented), std::string(4'095, 'a') + "\xE2\x80\xA6");
    EXPECT_EQ(cut_console_line(std::string(4'096, 'b')), std::string(4'096, 'b'));
}

}  // namespace
}  // namespace nv::shell
