// The running program (headless) driven through the bridge by the official MCP SDK.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/program_harness.h"
#include "mcp/child_process.h"
#include "testsupport/peer_skip.h"

namespace nv::test {
namespace {

struct SdkFixture : ::testing::Test {
    TempDir home;
    Program program{home.path()};

    void start(std::uint8_t mcp_mode) {
        if (program_path().empty()) NV_SKIP_WITHOUT_PEER() << "the program is not built (NV_BUILD_UI=OFF)";
        // The bridge is started with HOME alone, so ~/.config must lead to the program's folder.
        fs::create_directories(program.config());
        ::chmod(program.config().c_str(), 0700);
        fs::create_directory_symlink(home.path() / "cfg", home.path() / ".config");
        settings::Settings s;
        s.mcp_mode = mcp_mode;
        ASSERT_TRUE(s.serialize(program.config() / "settings.json"));
        ::unsetenv("XDG_RUNTIME_DIR");
        program.start();
        ASSERT_TRUE(program.wait_log("MCP server listening", std::chrono::seconds(60))) << program.stderr_text();
    }
    // Runs the SDK client; its output.
    std::string run_client(const std::string& mode, const std::string& env_mode) {
        const std::string source = std::getenv("NV_SOURCE_DIR");
        Child node({"/usr/bin/node", source + "/tests/mcp/sdk_client.cjs", source + "/tests/tools/npm", NV_BRIDGE_PATH,
                    mode, env_mode},
                   {"PATH=/usr/bin:/bin", "HOME=" + home.path().string(),
                    "XDG_CONFIG_HOME=" + (home.path() / "cfg").string()});
        auto out = node.read_out("OK\n", std::chrono::seconds(60));
        const int status = node.wait(std::chrono::seconds(30));
        return out + node.read_err_all() + "exit " + std::to_string(status);
    }
    ~SdkFixture() override {
        if (program.pid > 0) {
            ::kill(program.pid, SIGTERM);
            program.wait_exit();
        }
    }
};

TEST_F(SdkFixture, AdvancedModeWithTheDefaultAndTheFullEnvironment) {
    ASSERT_NO_FATAL_FAILURE(start(2));
    if (IsSkipped()) return;
    EXPECT_EQ(run_client("advanced", "default"), "OK\nexit 0");
    EXPECT_EQ(run_client("advanced", "full"), "OK\nexit 0");
}

TEST_F(SdkFixture, SimpleModeRefusesTheAdvancedTools) {
    ASSERT_NO_FATAL_FAILURE(start(1));
    if (IsSkipped()) return;
    EXPECT_EQ(run_client("simple", "default"), "OK\nexit 0");
}

TEST_F(SdkFixture, ExitClosesOpenSessionsAndTheirBridgesEndWithZero) {
    ASSERT_NO_FATAL_FAILURE(start(2));
    if (IsSkipped()) return;
    Child bridge({NV_BRIDGE_PATH}, {"HOME=" + home.path().string()});
    bridge.write_in("{\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(bridge.read_out("\n"), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    ::kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait_exit(), 0);
    program.pid = -1;
    EXPECT_EQ(bridge.wait(), 0);
    EXPECT_FALSE(fs::exists(program.config() / "run" / "NembraViewerPro-mcp.sock"));
}

}  // namespace
}  // namespace nv::test
