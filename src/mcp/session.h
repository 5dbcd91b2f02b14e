#pragma once
// One MCP session: newline-delimited JSON-RPC 2.0 over one connection. Requests are handled one
// after another and each with an id gets exactly one line back; the session keeps no protocol
// state, so tools work before or without "initialize".
#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/mcp_mode.h"
#include "mcp/tool_context.h"
#include "platform/local_socket.h"

namespace nv::mcp {

// Longer lines are skipped to their line feed and answered with a parse error.
inline constexpr std::size_t kMaxLineBytes = 16u * 1024 * 1024;

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

class Session {
public:
    Session(ToolContext ctx, std::shared_ptr<const std::atomic<McpMode>> mode)
        : ctx_(std::move(ctx)), mode_(std::move(mode)) {}

    // The answer to one line (valid UTF-8, without its line feed), without a line feed; nothing
    // when the line gets no answer.
    std::optional<std::string> handle_line(std::string_view line);

    // The answer to a line longer than kMaxLineBytes.
    static std::string overlong_answer();

private:
    ToolContext ctx_;
    std::shared_ptr<const std::atomic<McpMode>> mode_;
};

// Reads lines from the stream and writes the answers until the client closes its end (success)
// or a read, a line that is not UTF-8 or a write ends it (that error's text).
std::expected<void, std::string> serve_session(platform::LocalStream& stream, Session& session);

}  // namespace nv::mcp
