// The bridge program against a real server and against a scripted one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "child_process.h"
#include "mcp/server.h"
#include "mcp_fixture.h"
#include "platform/local_socket.h"
#include "testsupport/temp_dir.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHint = "Is Nembra Viewer running with the MCP server enabled (Settings -> Web -> MCP Server)?\n";

struct BridgeFixture : ::testing::Test {
    TempDir runtime, home;
    fs::path socket() const { return runtime.path() / "NembraViewerPro-mcp.sock"; }
    std::vector<std::string> env() const {
        return {"PATH=/usr/bin:/bin", "HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + runtime.path().string()};
    }
    Child bridge(std::vector<std::string> prefix = {}) const {
        prefix.push_back(NV_BRIDGE_PATH);
        return Child(prefix, env());
    }
};

TEST_F(BridgeFixture, WithoutTheProgramItReportsTheMissingSocket) {
    auto child = bridge();
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(child.read_err_all(), "nembra-mcp-bridge: No such file or directory (os error 2)\n" + kHint);
    EXPECT_EQ(child.read_out("", 100ms), "");
}

TEST_F(BridgeFixture, RelaysBytesUnchangedBothWays) {
    McpFixture lists;
    mcp::McpServerOptions options;
    options.tools = lists.ctx;
    options.socket_dir = runtime.path();
    mcp::McpServer server(options);
    server.set_mode(mcp::McpMode::Simple);
    auto child = bridge();
    // Sent before the bridge has connected; CRLF and non-ASCII pass as they are.
    child.write_in(
        "{\"id\":1,\"method\":\"ping\"}\r\n{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":"
        "\"add_setlist_track\",\"arguments\":{\"track\":\"Caf\xC3\xA9\"}}}\n");
    const auto out = child.read_out("total)");
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_NE(out.find("Added \\\"Caf\xC3\xA9\\\" to the setlist"), std::string::npos) << out;
    // The end of the client's input leaves the connection open; the server's end ends the bridge.
    child.close_in();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(child.wait(50ms), -1);
    server.stop();
    EXPECT_EQ(child.wait(), 0);
}

// A server that writes what the test tells it and then closes.
struct ScriptedServer {
    platform::LocalListener listener;
    explicit ScriptedServer(const fs::path& path) {
        auto l = platform::listen_local(path.string(), 4);
        EXPECT_TRUE(l);
        if (l) listener = std::move(*l);
    }
    platform::LocalStream accept() {
        for (int i = 0; i < 100; ++i) {
            auto got = listener.accept(100ms);
            if (got && *got) return std::move(**got);
        }
        ADD_FAILURE() << "no client";
        return {};
    }
};

TEST_F(BridgeFixture, ServerCloseDeliversTheLastPartialLineAndExitsZero) {
    ScriptedServer server(socket());
    auto child = bridge();
    auto conn = server.accept();
    // A 20,000-byte line in several writes, then a line without its line feed.
    const std::string long_line = std::string(20'000 - 1, 'L') + "\n";
    for (std::size_t at = 0; at < long_line.size(); at += 3000) {
        ASSERT_TRUE(conn.write_all(std::string_view(long_line).substr(at, 3000)));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(child.read_out("\n"), long_line);
    ASSERT_TRUE(conn.write_all("partial"));
    conn.close();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.read_out("", 1s), "partial");
    EXPECT_EQ(child.read_err_all(), "");
}

TEST_F(BridgeFixture, AClosedStandardOutputIsAFailure) {
    ScriptedServer server(socket());
    auto child = bridge();
    auto conn = server.accept();
    child.close_out();
    ASSERT_TRUE(conn.write_all("{\"id\":1}\n"));
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(child.read_err_all(), "nembra-mcp-bridge: Broken pipe (os error 32)\n" + kHint);
}

TEST_F(BridgeFixture, WithoutStandardInputItStillRelaysTheServer) {
    ScriptedServer server(socket());
    // fd 0 closed entirely: reading it fails with EBADF, which is the end of input.
    Child child({"/bin/sh", "-c", std::string("exec \"") + NV_BRIDGE_PATH + "\" 0<&-"}, env());
    auto conn = server.accept();
    ASSERT_TRUE(conn.write_all("hello\n"));
    EXPECT_EQ(child.read_out("\n"), "hello\n");
    conn.close();
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(BridgeFixture, ASocketOfAnotherOwnerIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run the bridge as another user";
    ScriptedServer server(socket());
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
    auto child = bridge({"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"});
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(child.read_err_all(), "nembra-mcp-bridge: Permission denied (os error 13)\n" + kHint);
    EXPECT_FALSE(server.listener.accept(100ms).value());
}

}  // namespace
}  // namespace nv::test
