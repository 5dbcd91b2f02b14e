#pragma once
// One MCP session: newline-delimited JSON-RPC 2.0 over one connection. Requests are handled one
// after another and each with an id gets exactly one line back; the session keeps no protocol
// state, so tools work before or without "initialize".
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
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

// When a session last had a line to handle, on the server's clock, so that a session whose
// client has said nothing for long can be closed. Only whole lines count (a byte now and then
// keeps nothing open); a line being handled (a tool waiting for the script engine) is never idle,
// its answer waiting to be written is.
class IdleWatch {
public:
    explicit IdleWatch(const core::Clock& clock) : clock_(clock), last_(now_ns()) {}
    void line_started() {
        last_.store(now_ns());
        handling_.store(true);
    }
    void line_done() {
        last_.store(now_ns());
        handling_.store(false);
    }
    std::chrono::nanoseconds idle_for() const {
        if (handling_.load()) return {};
        return std::chrono::nanoseconds(now_ns() - last_.load());
    }

private:
    std::int64_t now_ns() const { return clock_.now().time_since_epoch() / std::chrono::nanoseconds(1); }

    const core::Clock& clock_;
    std::atomic<std::int64_t> last_;
    std::atomic<bool> handling_{false};
};

// Reads lines from the stream and writes the answers until the client closes its end (success)
// or a read, a line that is not UTF-8 or a write ends it (that error's text).
std::expected<void, std::string> serve_session(platform::LocalStream& stream, Session& session,
                                               IdleWatch* idle = nullptr);

}  // namespace nv::mcp
