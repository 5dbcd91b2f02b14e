// The script editor's way to the real script engine: its compile check answers while a running
// script holds the VM, with the engine's own message, and a store waited for is in the workbook.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/script_editor_engine.h"
#include "app/workbook_script_sheet.h"
#include "project/workbook.h"
#include "scripting/script_engine.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct Engine {
    nv::test::TempDir dir;
    std::filesystem::path project = dir.path() / "project.ods";
    std::shared_ptr<nv::scripting::ScriptEngine> engine = [this] {
        nv::scripting::ScriptEngineOptions options;
        options.sheet = nv::app::workbook_script_sheet(project);
        options.config_dir = [d = dir.path()] { return std::optional(d); };
        options.libraries.clear();
        return nv::scripting::create_lua_vm(std::move(options)).value();
    }();
    nv::app::ScriptEditorEngine port{engine};
};

TEST(ScriptEditorEngine, TheCheckAnswersAtOnceWhileTheVmIsHeldWithTheEnginesMessage) {
    Engine e;
    const std::string broken = "function onBeat(\n";
    const auto own = e.engine->validate_script(broken);
    std::promise<void> held;
    std::promise<void> release;
    std::thread runner([&] {
        auto guard = e.engine->core().vm->lock();  // as a running script holds it
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    const auto started = std::chrono::steady_clock::now();
    const auto checked = e.port.validate_script(broken, started + 5s);
    const auto waited = std::chrono::steady_clock::now() - started;
    release.set_value();
    runner.join();
    ASSERT_TRUE(checked);
    EXPECT_LT(waited, 1s);
    EXPECT_FALSE(checked->ok);
    EXPECT_EQ(checked->message, own.message);
    const auto fine = e.port.validate_script("x = 1", std::chrono::steady_clock::now() + 5s);
    ASSERT_TRUE(fine);
    EXPECT_TRUE(fine->ok);
    // Binary chunks are refused as text-only loading refuses them.
    EXPECT_FALSE(e.port.validate_script("\x1bLua", std::chrono::steady_clock::now() + 5s)->ok);
}

TEST(ScriptEditorEngine, DuplicateEventFunctionsAreFoundByTheEnginesCheck) {
    Engine e;
    EXPECT_TRUE(e.port.check_duplicate_event_handlers("function onBeat() end\nfunction onBeat() end\n"));
    EXPECT_FALSE(e.port.check_duplicate_event_handlers("function onBeat() end\nfunction onLive() end\n"));
}

TEST(ScriptEditorEngine, AStoreWaitedForIsInTheWorkbookAndAStoppedEngineSaysSo) {
    Engine e;
    ASSERT_TRUE(e.port.set_script_and_wait(nv::msg::kGlobalScriptId, "g = 1",
                                           std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(nv::project::read_scripts_sheet(e.project).value(),
              (nv::scripting::ScriptTexts{{nv::msg::kGlobalScriptId, "g = 1"}}));
    const auto stored = e.port.request_for_cue(nv::msg::kGlobalScriptId, std::chrono::steady_clock::now() + 5s);
    EXPECT_EQ(stored.state, nv::node_editor::ScriptEnginePort::Stored::Text);
    EXPECT_EQ(stored.text, "g = 1");
    e.engine->shutdown();
    EXPECT_FALSE(e.port.set_script_and_wait(3, "x = 1", std::chrono::steady_clock::now() + 5s));
}

}  // namespace
