// One session over a real socket pair: framing, caps, the fixed answers and the JSON-RPC errors.
#include "mcp/session.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "mcp/icon.h"
#include "mcp_fixture.h"
#include "platform/process.h"

namespace nv::test {
namespace {

using mcp::McpMode;
using nlohmann::json;

class RawSession : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client_ = fds[1];
        server_thread_ = std::thread([this, fd = fds[0]] {
            platform::LocalStream stream(fd);
            mcp::Session session(fixture_.ctx, mode_);
            result_ = mcp::serve_session(stream, session);
        });
    }
    void TearDown() override {
        if (client_ >= 0) ::close(client_);
        if (server_thread_.joinable()) server_thread_.join();
    }
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto n = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // The next answer line without its line feed; empty when none came in time or the session closed.
    std::string line(int timeout_ms = 5000) {
        for (;;) {
            if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
                auto out = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return out;
            }
            pollfd p{client_, POLLIN, 0};
            if (::poll(&p, 1, timeout_ms) != 1) return {};
            char chunk[65536];
            const auto n = ::recv(client_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closed_ = true;
                return {};
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Ends the client's side and waits for the session to return.
    std::expected<void, std::string> finish() {
        ::shutdown(client_, SHUT_WR);
        server_thread_.join();
        return result_;
    }

    McpFixture fixture_;
    std::shared_ptr<std::atomic<McpMode>> mode_ = std::make_shared<std::atomic<McpMode>>(McpMode::Simple);
    int client_ = -1;
    std::thread server_thread_;
    std::expected<void, std::string> result_;
    std::string buffer_;
    bool closed_ = false;
};

TEST_F(RawSession, AnswersEveryRequestWithAnIdAndNothingElse) {
    struct Case {
        std::string request;
        std::string answer;  // empty: no answer
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":"abc","method":"ping"})", R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
        {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":-7,"method":"ping"})", R"({"id":-7,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":18446744073709551615,"method":"ping"})",
         R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":{"b":1,"a":[true]},"method":"ping"})", R"({"id":{"a":[true],"b":1},"jsonrpc":"2.0","result":{}})"},
        // Numbers come back as written, however far past a double or a 64-bit integer.
        {R"({"id":1e999999999,"method":"ping"})", R"({"id":1e999999999,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":1e-400,"method":"ping"})", R"({"id":1e-400,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":-0.50,"method":"nope"})",
         R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":-0.50,"jsonrpc":"2.0"})"},
        {R"({"id":)" + std::string(10000, '7') + R"(,"method":"ping"})",
         R"({"id":)" + std::string(10000, '7') + R"(,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":{"n":[1E+400]},"method":"tools/call"})",
         R"({"id":{"n":[1E+400]},"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true}})"},
        {R"({"method":"ping"})", ""},
        {R"({"method":"tools/call","params":{"name":"add_cue","arguments":{"track":"T","time":1}}})", ""},
        {R"([{"id":1,"method":"ping"}])", ""},
        {R"(42)", ""},
        {" \t\u00a0 ", ""},
        {R"({"id":2,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"id":3})", R"({"error":{"code":-32601,"message":"Method not found: "},"id":3,"jsonrpc":"2.0"})"},
        {R"({"id":4,"method":"tools/call"})",
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true}})"},
        {R"({"id":5,"method":"tools/call","params":{"name":"list_cues","arguments":{"track":"T"}}})",
         R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"No cues on \"T\".","type":"text"}],"isError":false}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 80));
        send(c.request + "\n");
        // A ping after each line marks where its answer would have been.
        send(R"({"id":"mark","method":"ping"})"
             "\n");
        if (!c.answer.empty()) {
            EXPECT_EQ(line(), c.answer);
        }
        EXPECT_EQ(line(), R"({"id":"mark","jsonrpc":"2.0","result":{}})");
    }
    // The notification above ran nothing.
    EXPECT_TRUE(fixture_.received().empty());
    EXPECT_TRUE(finish());
}

TEST_F(RawSession, ParseErrorsAnswerWithIdNullAndTheSessionGoesOn) {
    for (std::string bad : {"{\"id\":1,", "{\"id\":1,\"id\":2,\"method\":\"ping\"}", "nul", "{} {}"}) {
        SCOPED_TRACE(bad);
        send(bad + "\n");
        const auto answer = json::parse(line());
        EXPECT_TRUE(answer["id"].is_null());
        EXPECT_EQ(answer["error"]["code"], -32700);
        EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with("Parse error: "));
    }
    send("{\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(line(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

TEST_F(RawSession, FramingSplitJoinedCrlfAndALastLineWithoutLineFeed) {
    send(R"({"id":1,"me)");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    send(R"(thod":"ping"})");
    send("\r\n{\"id\":2,\"method\":\"ping\"}\n{\"id\":3,\"method\":\"ping\"}\r\n");
    EXPECT_EQ(line(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(line(), R"({"id":2,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(line(), R"({"id":3,"jsonrpc":"2.0","result":{}})");
    send(R"({"id":4,"method":"ping"})");
    ::shutdown(client_, SHUT_WR);
    EXPECT_EQ(line(), R"({"id":4,"jsonrpc":"2.0","result":{}})");
    server_thread_.join();
    EXPECT_TRUE(result_);
}

TEST_F(RawSession, AThreeMegabyteLineIsHandledWhole) {
    const std::string track(3 * 1024 * 1024, 'x');
    // A title that long is no setlist's (past a field of the project file), but any tool reads it
    // whole and says it back.
    send(R"({"id":1,"method":"tools/call","params":{"name":"list_cues","arguments":{"track":")" + track + "\"}}}\n");
    const auto answer = json::parse(line());
    EXPECT_EQ(answer["result"]["content"][0]["text"], "No cues on \"" + track + "\".");
}

TEST_F(RawSession, ALineOverTheCapIsSkippedAndAnswered) {
    // Exactly at the cap is still a line; one byte more is not.
    std::string at_cap = R"({"id":1,"method":"ping","params":{"pad":")";
    at_cap += std::string(mcp::kMaxLineBytes - at_cap.size() - 3, 'a') + "\"}}";
    ASSERT_EQ(at_cap.size(), mcp::kMaxLineBytes);
    std::thread writer([&] {
        send(at_cap + "\n");
        send(at_cap + " \n");
        send(R"({"id":2,"method":"ping"})"
             "\n");
    });
    EXPECT_EQ(line(30000), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(
        line(30000),
        R"({"error":{"code":-32700,"message":"Parse error: line longer than 16777216 bytes"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(line(30000), R"({"id":2,"jsonrpc":"2.0","result":{}})");
    writer.join();
}

TEST_F(RawSession, InvalidUtf8EndsTheSessionWithoutAnAnswer) {
    send("{\"id\":1,\"method\":\"ping\",\"x\":\"\xff\"}\n{\"id\":2,\"method\":\"ping\"}\n");
    EXPECT_EQ(line(), "");
    server_thread_.join();
    ASSERT_FALSE(result_);
    EXPECT_EQ(result_.error(), "stream did not contain valid UTF-8");
}

TEST_F(RawSession, InitializeEchoesAStringVersionAndFollowsTheMode) {
    send(R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
         "\n");
    auto answer = json::parse(line());
    const auto& result = answer["result"];
    EXPECT_EQ(result["protocolVersion"], "2025-06-18");
    EXPECT_EQ(result["capabilities"], json::parse(R"({"tools":{}})"));
    EXPECT_EQ(result["serverInfo"]["name"], "nembra-viewer");
    EXPECT_EQ(result["serverInfo"]["title"], "Nembra Viewer Pro");
    EXPECT_EQ(result["serverInfo"]["version"], "0.0.0");
    const auto& icon = result["serverInfo"]["icons"][0];
    EXPECT_EQ(icon["mimeType"], "image/png");
    EXPECT_EQ(icon["sizes"], json::array({"256x256"}));
    EXPECT_EQ(icon["src"], mcp::icon_data_uri());
    EXPECT_TRUE(icon["src"].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));
    EXPECT_TRUE(result["instructions"].get<std::string>().starts_with("Nembra Viewer (Simple mode)."));

    mode_->store(McpMode::Advanced);
    send(R"({"id":2,"method":"initialize","params":{"protocolVersion":20241105}})"
         "\n{\"id\":3,\"method\":\"initialize\"}\n");
    for (int id : {2, 3}) {
        answer = json::parse(line());
        EXPECT_EQ(answer["id"], id);
        EXPECT_EQ(answer["result"]["protocolVersion"], "2024-11-05");
        EXPECT_TRUE(answer["result"]["instructions"].get<std::string>().starts_with("Nembra Viewer (Advanced mode)."));
    }
}

TEST_F(RawSession, ToolsListAndTheAdvancedGateFollowTheModeOnTheSameConnection) {
    auto names = [&](int id) {
        send(R"({"id":)" + std::to_string(id) + R"(,"method":"tools/list"})" + "\n");
        std::vector<std::string> out;
        const auto answer = json::parse(line());
        for (const auto& tool : answer["result"]["tools"]) out.push_back(tool["name"]);
        return out;
    };
    const std::vector<std::string> simple = {"add_cue", "add_setlist_track", "list_cues", "list_setlist_tracks"};
    EXPECT_EQ(names(1), simple);
    send(R"({"id":2,"method":"tools/call","params":{"name":"remove_setlist_track","arguments":{"track":"A"}}})"
         "\n");
    EXPECT_EQ(json::parse(line())["result"]["isError"], true);
    mode_->store(McpMode::Advanced);
    auto all = names(3);
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4), simple);
    EXPECT_EQ(all.back(), "get_cue_script");
    send(R"({"id":4,"method":"tools/call","params":{"name":"remove_setlist_track","arguments":{"track":"A"}}})"
         "\n");
    EXPECT_EQ(json::parse(line())["result"]["content"][0]["text"],
              "\"A\" is not in the setlist. Use list_setlist_tracks to see exact titles.");
}

TEST(McpOutput, DefinitionsAreSortedCompactAndCarryTheEmDash) {
    auto ctx = McpFixture().ctx;
    auto mode = std::make_shared<std::atomic<McpMode>>(McpMode::Advanced);
    mcp::Session session(ctx, mode);
    const auto answer = *session.handle_line(R"({"id":1,"method":"tools/list"})");
    const auto remove =
        answer.find(R"({"annotations":{"destructiveHint":true,"readOnlyHint":false,"title":"Remove Cue"},)"
                    R"("description":"Permanently delete a cue from a track by its id.)");
    EXPECT_NE(remove, std::string::npos);
    EXPECT_NE(answer.find("This cannot be undone \xE2\x80\x94 confirm with the user."), std::string::npos);
    EXPECT_NE(answer.find(R"("inputSchema":{"properties":{},"type":"object"},"name":"list_setlist_tracks"})"),
              std::string::npos)
        << "list_setlist_tracks has no required member";
    EXPECT_NE(answer.find(R"("required":["track","time"])"), std::string::npos);
}

TEST(McpOutput, StoredInvalidUtf8IsReplacedNotFatal) {
    McpFixture f;
    f.ctx.cuelist->manager.add_cue("T", 1.0, 0.0);
    f.ctx.cuelist->manager.cues["T"][0].label = "bad \xff label";
    auto mode = std::make_shared<std::atomic<McpMode>>(McpMode::Simple);
    mcp::Session session(f.ctx, mode);
    const auto answer = *session.handle_line(
        R"({"id":1,"method":"tools/call","params":{"name":"list_cues","arguments":{"track":"T"}}})");
    EXPECT_NE(answer.find("label=bad \xEF\xBF\xBD label"), std::string::npos) << answer;
}

// The reader's worst case: a value for every two bytes. Measured in a child of its own, so the
// peak is this line's alone.
TEST(McpMemory, ASixteenMebibyteLineOfTinyValuesPeaksUnderThreeTimesItsSize) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            McpFixture f;
            mcp::Session session(f.ctx, std::make_shared<std::atomic<McpMode>>(McpMode::Advanced));
            std::string line = R"({"id":1,"method":"ping","params":[0)";
            line.reserve(mcp::kMaxLineBytes);
            while (line.size() + 4 < mcp::kMaxLineBytes) line += ",0";
            line += "]}";
            platform::reset_peak_resident();
            const auto before = platform::resident_size().now_kib;
            const auto answer = session.handle_line(line);
            const auto grew = platform::resident_size().peak_kib - before;
            const bool refused =
                answer && answer->find("\"Parse error: more than 100000 values at line 1 column ") != std::string::npos;
            std::fprintf(stderr, "peak growth %lld KiB for a %zu KiB line\n", static_cast<long long>(grew),
                         line.size() / 1024);
            std::_Exit(refused && grew * 1024 < 3 * static_cast<long long>(line.size()) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "peak growth");
}

}  // namespace
}  // namespace nv::test
