// The server on a real socket: start, modes, Disabled, the session cap, stop, and who may connect.
#include "mcp/server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "core/log.h"
#include "mcp_fixture.h"
#include "platform/local_socket.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using mcp::McpMode;
using namespace std::chrono_literals;

// A raw client of the socket.
struct Client {
    platform::LocalStream stream;
    std::string buffer;
    explicit Client(const fs::path& path) {
        auto s = platform::connect_local_own(path.string());
        EXPECT_TRUE(s) << (s ? "" : s.error().text());
        if (s) stream = std::move(*s);
    }
    void send(const std::string& line) { (void)stream.write_all(line + "\n"); }
    // The next line; empty when nothing came in time or the server closed the connection.
    std::string line(std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (buffer.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{stream.fd(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return {};
            char chunk[8192];
            auto n = stream.read(chunk, sizeof chunk);
            if (!n || *n == 0) return {};
            buffer.append(chunk, *n);
        }
        const auto lf = buffer.find('\n');
        auto out = buffer.substr(0, lf);
        buffer.erase(0, lf + 1);
        return out;
    }
    bool pings(int id = 1) {
        send(R"({"id":)" + std::to_string(id) + R"(,"method":"ping"})");
        return line() == R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})";
    }
    std::size_t tool_count() {
        send(R"({"id":9,"method":"tools/list"})");
        return nlohmann::json::parse(line())["result"]["tools"].size();
    }
    std::string call(const std::string& name, const std::string& args) {
        send(R"({"id":7,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" + args + "}}");
        return nlohmann::json::parse(line())["result"]["content"][0]["text"];
    }
};

struct ServerFixture : ::testing::Test {
    TempDir dir;
    McpFixture lists;
    log::ScopedCapture capture;
    std::unique_ptr<mcp::McpServer> server;
    fs::path socket() const { return dir.path() / "NembraViewerPro-mcp.sock"; }
    // A server's options on the fixture's lists and socket folder.
    mcp::McpServerOptions options() const {
        mcp::McpServerOptions o;
        o.tools = lists.ctx;
        o.socket_dir = dir.path();
        return o;
    }
    void SetUp() override { server = std::make_unique<mcp::McpServer>(options()); }
};

TEST_F(ServerFixture, ModesSwitchLiveAndDisabledLeavesOpenSessionsRunning) {
    server->set_mode(McpMode::Simple);
    ASSERT_TRUE(server->listening());
    EXPECT_TRUE(eventually([&] { return capture.contains(log::Level::Info, "MCP server listening"); }));
    struct stat st {};
    ASSERT_EQ(::lstat(socket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Client client(socket());
    EXPECT_TRUE(client.pings());
    EXPECT_EQ(client.tool_count(), 4u);
    server->set_mode(McpMode::Advanced);
    EXPECT_EQ(client.tool_count(), 11u);
    // An unchanged mode on Apply keeps the same socket and session.
    server->set_mode(McpMode::Advanced);
    struct stat again {};
    ASSERT_EQ(::lstat(socket().c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, st.st_ino);

    const auto before = std::chrono::steady_clock::now();
    server->set_mode(McpMode::Disabled);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_TRUE(capture.contains(log::Level::Info, "MCP server stopped"));
    EXPECT_FALSE(fs::exists(socket()));
    EXPECT_FALSE(server->listening());
    // The open session goes on, without the Advanced tools.
    EXPECT_TRUE(client.pings(2));
    EXPECT_EQ(client.tool_count(), 4u);
    EXPECT_TRUE(client.call("remove_cue", "{}").starts_with("`remove_cue` requires Advanced mode."));

    // Enabling again while that session is open works.
    server->set_mode(McpMode::Simple);
    EXPECT_TRUE(server->listening());
    Client second(socket());
    EXPECT_TRUE(second.pings());
    EXPECT_TRUE(client.pings(3));
}

TEST_F(ServerFixture, StartFailuresAreLoggedAndLeaveTheServerStopped) {
    // A live server at the path is never replaced.
    mcp::McpServer first(options());
    first.set_mode(McpMode::Simple);
    server->set_mode(McpMode::Simple);
    EXPECT_FALSE(server->listening());
    EXPECT_TRUE(
        capture.contains(log::Level::Error, "MCP: could not start listener: Address already in use (os error 98)"));
    Client client(socket());
    EXPECT_TRUE(client.pings());
    first.stop();

    // Nothing but a socket of ours is removed.
    write_file(socket(), "not a socket");
    server->set_mode(McpMode::Simple);
    EXPECT_FALSE(server->listening());
    EXPECT_EQ(read_file(socket()), "not a socket");
    fs::remove(socket());

    // A socket nobody serves any more is replaced.
    {
        // Bound and closed: the file stays, nobody listens.
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket().c_str());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(s);
    }
    server->set_mode(McpMode::Simple);
    EXPECT_TRUE(server->listening());
    Client client2(socket());
    EXPECT_TRUE(client2.pings());
    server->set_mode(McpMode::Disabled);

    auto long_options = options();
    long_options.socket_dir = dir.path() / std::string(120, 'x');
    mcp::McpServer long_name(long_options);
    long_name.set_mode(McpMode::Advanced);
    EXPECT_FALSE(long_name.listening());
    EXPECT_TRUE(capture.contains(log::Level::Error, "MCP: could not build socket name: "));
}

// The Settings page hears why the listener is not running, and hears "" once it runs or is off.
TEST_F(ServerFixture, StartFailuresAreReportedUntilTheListenerRuns) {
    mcp::McpServer first(options());
    first.set_mode(McpMode::Simple);
    std::vector<std::string> heard;
    auto reporting = options();
    reporting.report_fault = [&heard](const std::string& cause) { heard.push_back(cause); };
    mcp::McpServer reported(std::move(reporting));
    reported.set_mode(McpMode::Simple);
    first.stop();
    reported.set_mode(McpMode::Advanced);
    reported.set_mode(McpMode::Disabled);
    EXPECT_EQ(heard, (std::vector<std::string>{"could not start listener: Address already in use (os error 98)", "",
                                               ""}));
}

TEST_F(ServerFixture, ASeventeenthClientWaitsForAFreeSession) {
    server->set_mode(McpMode::Simple);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<Client>(socket()));
        ASSERT_TRUE(clients.back()->pings(i));
    }
    Client waiting(socket());
    waiting.send(R"({"id":17,"method":"ping"})");
    EXPECT_EQ(waiting.line(400ms), "");
    EXPECT_TRUE(eventually([&] { return capture.contains(log::Level::Warn, "16 sessions open"); }));
    clients.front().reset();
    EXPECT_EQ(waiting.line(), R"({"id":17,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(server->open_sessions(), 16u);
}

// Sixteen clients that went quiet hold every session until they have been idle for ten minutes
// (on the server's clock); then they are closed and a bridge that waited is served. A client
// that spoke within the limit keeps its session.
TEST_F(ServerFixture, IdleSessionsCloseAfterTenMinutesAndAWaitingBridgeGetsIn) {
    core::ManualClock clock;
    mcp::McpServerOptions options;
    options.tools = lists.ctx;
    options.socket_dir = dir.path();
    options.clock = &clock;
    mcp::McpServer idle_server(std::move(options));
    idle_server.set_mode(McpMode::Simple);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<Client>(socket()));
        ASSERT_TRUE(clients.back()->pings(i));
    }
    clock.advance(9min);
    ASSERT_TRUE(clients.front()->pings(100));

    TempDir home;
    Child bridge({NV_BRIDGE_PATH},
                 {"PATH=/usr/bin:/bin", "HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + dir.path().string()});
    bridge.write_in("{\"id\":17,\"method\":\"ping\"}\n");
    const std::string pong = "{\"id\":17,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
    EXPECT_EQ(bridge.read_out(pong, 400ms), "");
    clock.advance(1min);
    EXPECT_EQ(bridge.read_out(pong), pong);
    for (std::size_t i = 1; i < clients.size(); ++i) EXPECT_FALSE(clients[i]->pings(200)) << i;
    EXPECT_TRUE(clients.front()->pings(101));
    int closed = 0;
    for (const auto& e : capture.events()) closed += e.message == "MCP: closing a session idle for 10 minutes";
    // Fifteen close; the log's per-place limit lets the first of their lines through.
    EXPECT_EQ(closed, static_cast<int>(std::min<std::uint32_t>(15, log::kSiteBurst)));
    // A closed session's thread finishes after its line is logged.
    EXPECT_TRUE(eventually([&] { return idle_server.open_sessions() == 2u; })) << idle_server.open_sessions();
}

TEST_F(ServerFixture, InvalidUtf8EndsTheSessionWithADebugLineOnly) {
    server->set_mode(McpMode::Simple);
    log::ScopedCapture debug(log::Level::Debug);
    Client client(socket());
    client.send("{\"id\":1,\"method\":\"ping\",\"x\":\"\xff\"}\n{\"id\":2,\"method\":\"ping\"}");
    EXPECT_EQ(client.line(), "");
    EXPECT_TRUE(eventually([&] { return server->open_sessions() == 0; }));
    std::vector<log::Event> ended;
    for (const auto& e : debug.events())
        if (e.message.starts_with("MCP session ended")) ended.push_back(e);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].level, log::Level::Debug);
    EXPECT_EQ(ended[0].message, "MCP session ended: stream did not contain valid UTF-8");
    // The server goes on.
    Client next(socket());
    EXPECT_TRUE(next.pings());
}

TEST_F(ServerFixture, StopClosesEverySessionAndRemovesTheSocket) {
    server->set_mode(McpMode::Advanced);
    Client a(socket()), b(socket());
    ASSERT_TRUE(a.pings());
    ASSERT_TRUE(b.pings());
    server->stop();
    EXPECT_EQ(a.line(), "");
    EXPECT_EQ(b.line(), "");
    EXPECT_FALSE(fs::exists(socket()));
    EXPECT_EQ(server->open_sessions(), 0u);
}

// Root can take another uid with setpriv; the socket is opened up so only the peer check is left.
TEST_F(ServerFixture, AClientOfAnotherUserIsClosedWithoutAnAnswer) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    server->set_mode(McpMode::Advanced);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket().c_str(), 0666), 0);
    const std::string script =
        "import socket,sys\n"
        "s=socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1])\n"
        "s.settimeout(5)\n"
        "try:\n"
        "    s.sendall(b'{\"id\":1,\"method\":\"ping\"}\\n')\n"
        "    got=s.recv(100)\n"
        "except (BrokenPipeError, ConnectionResetError):\n"
        "    got=b''\n"
        "print('answer' if got else 'closed')\n";
    Child child({"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", "/usr/bin/python3", "-c",
                 script, socket().string()},
                {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(child.read_out("\n"), "closed\n") << child.read_err_all();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_TRUE(capture.contains(log::Level::Warn, "MCP: refused a client of another user (uid 65534)"));
    Client own(socket());
    EXPECT_TRUE(own.pings());
}

}  // namespace
}  // namespace nv::test
