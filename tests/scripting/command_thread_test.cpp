// The command thread: storing, compiling, activating, reloading and deleting scripts.
#include <gtest/gtest.h>

#include "core/log.h"
#include "engine_fixture.h"

namespace nv::scripting::test {
namespace {

constexpr std::uint32_t kGlobal = msg::kGlobalScriptId;

TEST(CommandThread, ABrokenNewVersionKeepsTheOldOneFiringUntilTheNextReload) {
    EngineFixture f;
    f.set_script(3, "record('old')");
    f.set_script(3, "record('new' x");
    f.settle_commands();
    f.fire(3);
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"old"}));
    EXPECT_EQ(f.error_of(3),
              "syntax error: [string \"cue_3.lua\"]:1: ')' expected near 'x' (previous version still active)");
    EXPECT_EQ(f.sheet.text(3), "record('new' x");

    // Sending the active text again rewrites the sheet only: the earlier failure stays recorded.
    f.set_script(3, "record('old')");
    f.settle_commands();
    EXPECT_TRUE(f.error_of(3));

    f.set_script(3, "record('new' x");
    f.reload({3});
    f.settle_commands();
    f.fire(3);
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"old"}));
    EXPECT_EQ(f.error_of(3), "syntax error: [string \"cue_3.lua\"]:1: ')' expected near 'x'");
    EXPECT_EQ(f.engine->core().store.compiled_count(), 0u);
}

TEST(CommandThread, AFirstBrokenVersionLeavesTheCueWithoutScriptAndNoSuffix) {
    EngineFixture f;
    log::ScopedCapture logs;
    f.set_script(4, "x =");
    f.settle_commands();
    EXPECT_EQ(f.error_of(4), "syntax error: [string \"cue_4.lua\"]:1: unexpected symbol near <eof>");
    EXPECT_TRUE(logs.contains(log::Level::Info, "Failed to compile Lua script for cue 4: syntax error:"));
    EXPECT_EQ(f.engine->core().store.active(4), nullptr);
    // A working version clears the error and tells the listener so.
    f.set_script(4, "x = 1");
    f.settle_commands();
    EXPECT_FALSE(f.error_of(4));
    EXPECT_EQ(f.errors.all().back(), "4|");
}

TEST(CommandThread, CuesWithTheSameTextShareOneFunctionUntilTheLastGoes) {
    EngineFixture f;
    f.set_script(1, "record('shared')");
    f.set_script(2, "record('shared')");
    f.settle_commands();
    {
        std::shared_lock lock(f.engine->core().lock);
        EXPECT_EQ(f.engine->core().store.compiled_count(), 1u);
        ASSERT_NE(f.engine->core().store.active(1), nullptr);
        EXPECT_EQ(f.engine->core().store.active(1), f.engine->core().store.active(2));
        EXPECT_EQ(f.engine->core().store.active(1)->second.uses, 2u);
    }
    f.remove(1);
    f.settle_commands();
    f.fire(1);
    f.fire(2);
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"shared"}));
    EXPECT_FALSE(f.sheet.text(1));
    f.remove(2);
    f.settle_commands();
    EXPECT_EQ(f.engine->core().store.compiled_count(), 0u);
}

TEST(CommandThread, TextsWithEqualKeysAreStillComparedByText) {
    // Two different texts never share a function, whatever their keys.
    EngineFixture f;
    f.set_script(1, "record(1)");
    f.set_script(2, "record(2)");
    f.settle_commands();
    f.fire(1);
    f.fire(2);
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(f.engine->core().store.compiled_count(), 2u);
}

TEST(CommandThread, AGlobalScriptDefiningAnEventFunctionTwiceIsNotActivated) {
    EngineFixture f;
    log::ScopedCapture logs;
    f.set_script(kGlobal, "function onMeta() record('v1') end");
    const std::string twice =
        "function onBeat() end\nfunction onMeta() end\nonMeta = function() end\n\nfunction onBeat() end";
    f.set_script(kGlobal, twice);
    f.settle_commands();
    const std::string warning =
        "onMeta is defined 2 times (lines 2, 3), but only the last one runs: handle every case in one onMeta; "
        "onBeat is defined 2 times (lines 1, 5), but only the last one runs: handle every case in one onBeat";
    EXPECT_EQ(f.error_of(kGlobal), warning + " (previous version still active)");
    EXPECT_TRUE(logs.contains(log::Level::Info, "Global script not activated: " + warning));
    f.engine->send_script_event(1, msg::script_event::Meta{"t", "a", "b"});
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"v1"}));

    // On reload it is activated and run all the same; only the warning is recorded, not logged.
    f.reload({});
    f.settle_commands();
    EXPECT_EQ(f.error_of(kGlobal), warning);
    EXPECT_NE(f.engine->core().store.active(kGlobal), nullptr);
}

TEST(CommandThread, AGlobalScriptThatFailsWhileRunningStaysActiveWithWhatItDefined) {
    EngineFixture f;
    log::ScopedCapture logs;
    f.set_script(kGlobal, "function onLive(on) record('live', on) end\nerror('half way')");
    f.settle_commands();
    EXPECT_EQ(f.error_of(kGlobal), "runtime error: [string \"global.lua\"]:2: half way");
    EXPECT_TRUE(logs.contains(log::Level::Error, "Failed to run global script: runtime error:"));
    f.engine->send_script_event(0, msg::script_event::Live{true});
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"live,true"}));

    // A broken global script is logged as cue 4294967295.
    f.set_script(kGlobal, "function (");
    f.settle_commands();
    EXPECT_TRUE(logs.contains(log::Level::Info, "Failed to compile Lua script for cue 4294967295: "));

    // Deleting the global script removes its event functions.
    f.remove(kGlobal);
    f.settle_commands();
    f.engine->send_script_event(0, msg::script_event::Live{false});
    f.settle_events();
    EXPECT_EQ(f.records().size(), 1u);
}

TEST(CommandThread, AnEndlessGlobalScriptIsStoppedByTheLimit) {
    EngineFixture f;
    f.set_script(kGlobal, "function onLive() record('x') end while true do end");
    f.settle_commands();
    EXPECT_EQ(f.error_of(kGlobal), "runtime error: stopped: ran longer than 16 ms (an endless loop?)");
}

TEST(CommandThread, ReloadRebuildsFromTheSheetAndAMissingOrBrokenWorkbookChangesNothing) {
    EngineFixture f;
    f.sheet.texts = {
        {1, "record('one')"}, {2, "record('two')"}, {9, "record('not listed')"}, {kGlobal, "record('global ran')"}};
    log::ScopedCapture logs;
    f.reload({});
    f.settle_commands();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"global ran"}));

    f.reload({2, 1, 2});
    f.settle_commands();
    for (std::uint32_t id : {1u, 2u, 9u}) f.fire(id);
    f.settle_events();
    EXPECT_EQ(f.records(), (std::vector<std::string>{"global ran", "global ran", "one", "two"}));

    f.sheet.missing = true;
    f.reload({});
    f.sheet.broken = true;
    f.reload({});
    f.settle_commands();
    EXPECT_TRUE(logs.contains(log::Level::Error, "Failed to read scripts sheet: unreadable workbook"));
    f.fire(1);
    f.settle_events();
    EXPECT_EQ(f.records().back(), "one");

    // A first save into a missing workbook starts one.
    f.sheet.broken = false;
    f.set_script(5, "x = 5");
    f.settle_commands();
    EXPECT_EQ(f.sheet.text(5), "x = 5");
}

TEST(CommandThread, RequestsAreAnsweredAndValidationTouchesNothing) {
    EngineFixture f;
    f.set_script(7, "x = 7");
    f.settle_commands();
    const int writes = f.sheet.writes;
    EXPECT_EQ(f.engine->request_for_cue(7), "x = 7");
    EXPECT_EQ(f.engine->request_for_cue(8), std::nullopt);
    EXPECT_EQ(f.engine->validate_script("return 1"), (msg::ValidationResult{true, "Script is valid"}));
    EXPECT_EQ(f.engine->validate_script("return return"),
              (msg::ValidationResult{false, "syntax error: [string \"script\"]:1: unexpected symbol near 'return'"}));
    EXPECT_EQ(f.sheet.writes, writes);
    EXPECT_EQ(f.engine->core().store.compiled_count(), 1u);
    EXPECT_FALSE(f.error_of(7));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    EXPECT_EQ(f.engine->request_for_cue(7, deadline).value(), "x = 7");
    EXPECT_EQ(f.engine->request_for_cue(8, deadline).value(), std::nullopt);
    EXPECT_EQ(f.engine->validate_script("x", deadline)->valid, false);

    f.sheet.broken = true;
    log::ScopedCapture logs;
    EXPECT_EQ(f.engine->request_for_cue(7), std::nullopt);
    EXPECT_TRUE(logs.contains(log::Level::Error, "Failed to load script for cue 7: unreadable workbook"));
}

TEST(CommandThread, AfterShutdownRequestsAnswerAtOnce) {
    EngineFixture f;
    auto events = f.engine->events();
    f.engine->shutdown();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.engine->request_for_cue(1), std::nullopt);
    EXPECT_EQ(f.engine->validate_script("x = 1"),
              (msg::ValidationResult{false, "Failed to receive validation result"}));
    EXPECT_FALSE(f.engine->request_for_cue(1, std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_FALSE(f.engine->validate_script("x = 1", std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    f.engine->send_script_event(1, msg::script_event::DeckSelected{});
    EXPECT_FALSE(events.send(msg::ScriptEvent{std::nullopt, msg::script_event::RunCueScript{1}}));
}

TEST(CommandThread, ErrorListenerHearsOnlyRealChanges) {
    EngineFixture f;
    f.remove(5);  // no error recorded: nothing to tell
    f.set_script(5, "x =");
    f.remove(5);
    f.settle_commands();
    const auto heard = f.errors.all();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].substr(0, 3), "5|[");
    EXPECT_EQ(heard[1], "5|");
}

}  // namespace
}  // namespace nv::scripting::test
