// The event thread: fired cues, editor test runs and the global script's event functions.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/log.h"
#include "engine_fixture.h"

namespace nv::scripting::test {
namespace {

namespace ev = msg::script_event;
constexpr std::uint32_t kGlobal = msg::kGlobalScriptId;

// Console lines without their "[HH:MM:SS] " stamp.
std::vector<std::string> unstamped(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.size() > 11 ? l.substr(11) : l);
    return out;
}

TEST(EventThread, EventFunctionsGetTheirArgumentsAndMissingOnesDoNothing) {
    EngineFixture f;
    log::ScopedCapture logs;
    f.set_script(kGlobal, "function onMeta(deck, title, artist, album) record('meta', deck, title, artist, album) end");
    f.settle_commands();
    f.engine->send_script_event(1, ev::Beat{128.0, 2});
    f.engine->send_script_event(0, ev::Live{true});
    f.engine->send_script_event(2, ev::DeckSelected{});
    f.engine->send_script_event(3, ev::Meta{"Title", "Artist", "Album"});
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"meta,3,Title,Artist,Album"}));
    EXPECT_TRUE(logs.events().empty());

    f.set_script(kGlobal, R"(
        function onBeat(deck, beat, bpm) record(math.type(deck), math.type(beat), math.type(bpm), bpm) end
        function onDeckSelected(deck) record('selected', deck, inDeckSelected()) end
        function onLive(live) record('live', live, inDeckSelected()) end)");
    f.settle_commands();
    f.engine->send_script_event(1, ev::Beat{128.0, 4});
    f.engine->send_script_event(0, ev::DeckSelected{});
    f.engine->send_script_event(0, ev::Live{false});
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"meta,3,Title,Artist,Album", "integer,integer,float,128.0",
                                                     "selected,0,true", "live,false,false"}));
    EXPECT_FALSE(f.engine->core().in_deck_selected.load());
}

TEST(EventThread, AFailingOrWrongEventFunctionIsReportedUnderItsName) {
    EngineFixture f;
    log::ScopedCapture logs;
    f.set_script(kGlobal, "onBeat = 5\nfunction onDeckSelected() error('no') end");
    f.settle_commands();
    f.engine->send_script_event(1, ev::Beat{120.0, 1});
    f.settle_events();
    EXPECT_TRUE(
        logs.contains(log::Level::Error, "Lua error in global onBeat(): error converting Lua number to function"));
    EXPECT_EQ(f.error_of(kGlobal), "in onBeat(): error converting Lua number to function");
    f.engine->send_script_event(2, ev::DeckSelected{});
    f.settle_events();
    EXPECT_EQ(f.error_of(kGlobal), "in onDeckSelected(): runtime error: [string \"global.lua\"]:2: no");
    EXPECT_FALSE(f.engine->core().in_deck_selected.load());
    for (const auto& e : logs.events()) {
        if (e.message.starts_with("Lua error in global")) {
            EXPECT_EQ(e.target, log::kSentryIgnore);
        }
    }
}

TEST(EventThread, AnEndlessCueIsStoppedLoggedAndTheNextEventRuns) {
    EngineFixture f;
    log::ScopedCapture logs;
    f.set_script(7, "while true do end");
    f.set_script(8, "record('eight')");
    f.settle_commands();
    f.fire(7);
    f.fire(8);
    f.fire(99);  // no script: silent
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"eight"}));
    EXPECT_TRUE(logs.contains(log::Level::Error,
                              "Lua error (cue 7): runtime error: stopped: ran longer than 16 ms (an endless loop?)"));
    EXPECT_EQ(f.error_of(7), "runtime error: stopped: ran longer than 16 ms (an endless loop?)");
    EXPECT_FALSE(logs.contains(log::Level::Error, "cue 99"));
}

// Cues fail for many reasons at once: each cue's first error reaches the log whatever the others
// do, and a long error leaves a few KB in the log and the error store.
TEST(EventThread, EachCuesFirstErrorIsLoggedAndLongTextsAreCut) {
    EngineFixture f;
    log::ScopedCapture logs;
    for (std::uint32_t cue = 1; cue <= 12; ++cue) f.set_script(cue, "error('A-flood')");
    f.set_script(13, "error('B-REAL-FAULT')");
    // 64 KB: built well inside a run's time limit, also under the sanitizers; the cut does not
    // depend on the size.
    f.set_script(14, "error(string.rep('x', 64 * 1024))");
    f.settle_commands();
    for (int round = 0; round < 3; ++round)
        for (std::uint32_t cue = 1; cue <= 12; ++cue) f.fire(cue);
    f.fire(13);
    f.fire(14);
    f.settle_events();
    EXPECT_TRUE(
        logs.contains(log::Level::Error, "Lua error (cue 13): runtime error: [string \"cue_13.lua\"]:1: B-REAL-FAULT"));
    std::size_t flood = 0;
    for (const auto& e : logs.events()) {
        EXPECT_LT(e.message.size(), log::kMaxMessageBytes + 100) << e.message.substr(0, 60);
        flood += e.message.find("A-flood") != std::string::npos;
    }
    EXPECT_GE(flood, 12u) << "each flooding cue's first line";
    EXPECT_LE(flood, 12u + log::kSiteBurst);
    // The text is cut as it leaves the sandbox, and the log's line keeps that cut's count.
    const std::size_t raised = std::string_view("[string \"cue_14.lua\"]:1: ").size() + 64 * 1024;
    EXPECT_TRUE(
        logs.contains(log::Level::Error, fmt::format("\u2026 ({} bytes cut)", raised - log::kMaxMessageBytes / 2)));
    const auto stored = f.error_of(14);
    ASSERT_TRUE(stored);
    EXPECT_LT(stored->size(), log::kMaxMessageBytes + 100);
    EXPECT_TRUE(stored->ends_with(" bytes cut)")) << stored->substr(stored->size() - 40);
}

TEST(EventThread, EditorRunsWriteRunThenDoneOrTheError) {
    EngineFixture f;
    log::ScopedCapture logs;
    f.set_script(12, "record('stored')");
    f.settle_commands();
    ASSERT_TRUE(f.engine->events().send({std::nullopt, ev::RunFromEditor{"print('a\\tb', 1, nil, true)", 12}}));
    ASSERT_TRUE(f.engine->events().send({std::nullopt, ev::RunFromEditor{"x = = 1", 12}}));
    ASSERT_TRUE(f.engine->events().send({std::nullopt, ev::RunFromEditor{"print('g')", kGlobal}}));
    auto lines = unstamped(f.console.wait_for(8));
    const std::string syntax = "syntax error: [string \"cue_12.lua\"]:1: unexpected symbol near '='";
    EXPECT_EQ(lines, (std::vector<std::string>{"cue 12: run", "cue 12: a    b    1    nil    true", "cue 12: done",
                                               "cue 12: run", "cue 12: error: " + syntax, "global: run", "global: g",
                                               "global: done"}));
    EXPECT_TRUE(logs.contains(log::Level::Info, "Lua error running cue 12 from the editor: " + syntax));
    EXPECT_EQ(f.error_of(12), syntax);
    // The stored script is untouched.
    f.fire(12);
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"stored"}));
}

TEST(EventThread, PrintOutsideARunIsLabelledScript) {
    EngineFixture f(false);
    std::filesystem::create_directories(f.config / "scripts");
    nv::test::write_file(f.config / "scripts" / "extensions.lua", "print('from extensions')");
    f.start();
    f.set_script(kGlobal, "print('top level')");
    f.reload({});
    f.settle_commands();
    // The console listener is installed after creation: the reload's run of extensions.lua shows.
    auto lines = unstamped(f.console.wait_for(3));
    EXPECT_EQ(lines, (std::vector<std::string>{"global: top level", "script: from extensions", "global: top level"}));
}

TEST(EventThread, EventsQueuedBeforeShutdownAreHandledAndLaterOnesNever) {
    EngineFixture f;
    f.set_script(1, "record('one')");
    f.settle_commands();
    auto events = f.engine->events();
    f.fire(1);
    f.fire(1);
    f.engine->shutdown();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"one", "one"}));
    EXPECT_FALSE(events.send({std::nullopt, ev::RunCueScript{1}}));
}

// A native function that does not come back until the test lets it: a stall no time limit reaches.
std::atomic<int> g_stall{0};  // 1 while stalled, 2 once let go
int stall(lua_State*) {
    g_stall = 1;
    while (g_stall.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

bool thread_named(const std::string& name) {
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(t.path() / "comm");
        std::string comm;
        std::getline(in, comm);
        if (comm == name) return true;
    }
    return false;
}

TEST(EventThread, ShutdownLeavesAThreadThatDoesNotStopWithinTwoSecondsAndLogsIt) {
    EngineFixture f(false);
    f.extra_api = {{"stall", stall, nullptr}};
    f.start();
    f.set_script(1, "stall()");
    f.settle_commands();
    f.fire(1);
    while (g_stall.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    log::ScopedCapture logs;
    const auto start = std::chrono::steady_clock::now();
    f.engine->shutdown();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, kScriptThreadStopLimit);
    EXPECT_LT(took, kScriptThreadStopLimit + std::chrono::seconds(1));
    EXPECT_TRUE(logs.contains(log::Level::Error, "The script-events thread did not stop within 2 s; leaving it running"));
    // The command thread stopped and was joined; the one left ends once its call returns.
    EXPECT_FALSE(thread_named("script-commands"));
    g_stall = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (thread_named("script-events") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(thread_named("script-events"));
}

}  // namespace
}  // namespace nv::scripting::test
