// The MCP tools' way to the real script engine over the real workbook: a script counts as saved
// only once the workbook holds it, and a store that fails answers with the store's reason.
#include <gtest/gtest.h>

#include <chrono>

#include "app/mcp_start.h"
#include "app/workbook_script_sheet.h"
#include "project/workbook.h"
#include "testsupport/temp_dir.h"

namespace {

using nv::scripting::ScriptTexts;

TEST(McpScriptPort, InstallWaitsForTheWorkbookAndReportsAFailedStore) {
    nv::test::TempDir dir;
    const auto path = dir.path() / "project.ods";
    nv::scripting::ScriptEngineOptions options;
    options.sheet = nv::app::workbook_script_sheet(path);
    options.config_dir = [d = dir.path()] { return std::optional(d); };
    options.libraries.clear();
    auto engine = nv::scripting::create_lua_vm(std::move(options)).value();
    auto port = nv::app::mcp_script_port(engine);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);

    const auto saved = port->install(4, "x = 1", deadline);
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(nv::project::read_scripts_sheet(path).value(), (ScriptTexts{{4, "x = 1"}}));

    nv::test::write_file(path, "not a workbook");
    const auto refused = nv::app::workbook_script_sheet(path).update([](ScriptTexts&) { return true; });
    ASSERT_FALSE(refused);
    const auto failed = port->install(4, "x = 2", deadline);
    ASSERT_TRUE(failed);
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error(), refused.error().text);
    EXPECT_EQ(nv::test::read_file(path), "not a workbook");

    engine->shutdown();
    const auto stopped = port->install(4, "x = 3", deadline);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->error(), "the script engine has stopped");
}

}  // namespace
