// Apply hands the MCP server the mode just applied, every time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/settings_window.h"
#include "testsupport/temp_dir.h"

namespace nv::app {
namespace {

TEST(McpApply, EveryApplySetsTheAppliedMode) {
    nv::test::TempDir dir;
    SettingsWindowContext ctx;
    ctx.settings = std::make_shared<SharedSettings>();
    ctx.settings_path = dir / "settings.json";
    mcp::McpServerOptions options;
    options.tools.cuelist = std::make_shared<project::SharedCuelist>();
    options.tools.setlist = std::make_shared<project::SharedSetlist>();
    options.socket_dir = dir.path();
    ctx.mcp = std::make_shared<mcp::McpServer>(options);
    const auto socket = dir / "NembraViewerPro-mcp.sock";

    auto apply = [&](std::uint8_t setting) -> ino_t {
        ctx.settings->value.mcp_mode = setting;
        on_apply_settings(ctx, std::nullopt);
        EXPECT_EQ(ctx.mcp->mode(), mcp::mode_from_setting(setting));
        EXPECT_EQ(ctx.mcp->listening(), setting == 1 || setting == 2);
        struct stat st {};
        return ::lstat(socket.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t listening = apply(2);
    EXPECT_NE(listening, 0u);
    // Apply again, or a switch between Simple and Advanced, keeps the same listener.
    EXPECT_EQ(apply(2), listening);
    EXPECT_EQ(apply(1), listening);
    EXPECT_EQ(apply(0), 0u);
    EXPECT_EQ(apply(7), 0u);
    EXPECT_NE(apply(1), 0u);
    ctx.mcp->stop();
}

}  // namespace
}  // namespace nv::app
