#pragma once
// The MCP server: a listener on the user's MCP socket while the mode is Simple or Advanced, and
// one session thread per accepted client (at most max_sessions at once; further clients wait in
// the socket's backlog). A session whose client sent no line for idle_limit is closed, so idle
// clients cannot keep the others out for good. Disabling stops the listener and removes the socket; open sessions go
// on with the new mode. stop() ends everything and joins it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "core/worker.h"
#include "mcp/mcp_mode.h"
#include "mcp/tool_context.h"

namespace nv::mcp {

inline constexpr std::string_view kLogTarget = "NembraViewer3::mcp";

struct McpServerOptions {
    ToolContext tools;
    // Where the socket is made; the first of the user's socket folders when empty.
    std::filesystem::path socket_dir;
    std::size_t max_sessions = 16;
    // How long the listener waits for a client before it looks for a stop (and idle sessions) again.
    std::chrono::milliseconds poll_interval{100};
    std::chrono::steady_clock::duration idle_limit = std::chrono::minutes(10);
    // Told why the listener could not start, and "" once it runs or is disabled.
    std::function<void(const std::string& cause)> report_fault;
    const core::Clock* clock = &core::system_clock();  // for the idle limit
};

class McpServer {
public:
    explicit McpServer(McpServerOptions options);
    ~McpServer();
    McpServer(const McpServer&) = delete;
    McpServer& operator=(const McpServer&) = delete;

    // At start-up and on every Apply. An unchanged Simple or Advanced mode leaves the listener
    // and the sessions alone; failures to start are logged and leave the server stopped.
    void set_mode(McpMode mode);
    // Stops the listener and every session, and waits for them.
    void stop();

    McpMode mode() const { return mode_->load(); }
    bool listening() const;
    std::size_t open_sessions() const;

    struct Sessions;

private:
    void stop_listener();

    McpServerOptions options_;
    std::shared_ptr<std::atomic<McpMode>> mode_ = std::make_shared<std::atomic<McpMode>>(McpMode::Disabled);
    std::shared_ptr<Sessions> sessions_;
    mutable std::mutex mutex_;  // set_mode and stop
    core::Worker listener_;
};

}  // namespace nv::mcp
