#include "mcp/server.h"

#include <list>
#include <system_error>

#include "core/log.h"
#include "mcp/session.h"
#include "platform/local_socket.h"

namespace nv::mcp {
namespace {

// Room for clients that wait while every session is taken.
constexpr int kBacklog = 64;

struct SessionSlot {
    explicit SessionSlot(const core::Clock& clock) : idle(clock) {}
    std::mutex mutex;
    int fd = -1;  // the connection while the session runs, for a shutdown from stop() or when idle
    IdleWatch idle;
    bool closing = false;  // shut down for being idle (under mutex)
    std::atomic<bool> done{false};
    core::Worker worker;
};

}  // namespace

struct McpServer::Sessions {
    mutable std::mutex mutex;
    std::list<std::shared_ptr<SessionSlot>> slots;

    // Joins the sessions that ended; the number still open.
    std::size_t reap() {
        std::lock_guard lock(mutex);
        slots.remove_if([](const std::shared_ptr<SessionSlot>& slot) {
            if (!slot->done.load()) return false;
            slot->worker.join();
            return true;
        });
        return slots.size();
    }

    std::size_t open() const {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const auto& slot : slots) n += slot->done.load() ? 0 : 1;
        return n;
    }

    // Wakes the sessions idle for `limit` or longer; each then ends as if its client had left.
    void close_idle(std::chrono::steady_clock::duration limit) {
        std::lock_guard lock(mutex);
        for (auto& slot : slots) {
            if (slot->done.load() || slot->idle.idle_for() < limit) continue;
            std::lock_guard slot_lock(slot->mutex);
            if (slot->closing || slot->fd < 0) continue;
            slot->closing = true;
            log::info(kLogTarget, "MCP: closing a session idle for {} minutes",
                      std::chrono::duration_cast<std::chrono::minutes>(limit).count());
            platform::shutdown_socket(slot->fd);
        }
    }

    void start(platform::LocalStream stream, const ToolContext& tools, std::shared_ptr<const std::atomic<McpMode>> mode,
               const core::Clock& clock) {
        auto slot = std::make_shared<SessionSlot>(clock);
        slot->fd = stream.fd();
        auto body = [slot, stream = std::move(stream), tools, mode](std::stop_token) mutable {
            Session session(std::move(tools), std::move(mode));
            if (auto served = serve_session(stream, session, &slot->idle); !served)
                log::debug(kLogTarget, "MCP session ended: {}", served.error());
            {
                std::lock_guard lock(slot->mutex);
                stream.close();
                slot->fd = -1;
            }
            slot->done.store(true);
        };
        std::lock_guard lock(mutex);
        try {
            slot->worker = core::Worker("mcp-session", std::move(body));
        } catch (const std::system_error&) {
            return;  // the connection closes with the body
        }
        slots.push_back(std::move(slot));
    }

    // Wakes every session's read; each then ends as if its client had left.
    void shut_down_all() {
        std::list<std::shared_ptr<SessionSlot>> all;
        {
            std::lock_guard lock(mutex);
            all.swap(slots);
        }
        for (auto& slot : all) {
            std::lock_guard lock(slot->mutex);
            platform::shutdown_socket(slot->fd);
        }
        for (auto& slot : all) slot->worker.join();
    }
};

namespace {

struct ListenerState {
    platform::LocalListener listener;
    std::shared_ptr<McpServer::Sessions> sessions;
    ToolContext tools;
    std::shared_ptr<const std::atomic<McpMode>> mode;
    std::size_t max_sessions;
    std::chrono::milliseconds poll_interval;
    std::chrono::steady_clock::duration idle_limit;
    const core::Clock* clock;
};

void listen_loop(std::stop_token stop, ListenerState state) {
    log::info(kLogTarget, "MCP server listening");
    bool full = false;
    // Any local process can make these lines over and over: one limit per kind.
    log::RateLimit full_lines, failed_lines, refused_lines;
    while (!stop.stop_requested()) {
        state.sessions->close_idle(state.idle_limit);
        if (state.sessions->reap() >= state.max_sessions) {
            if (!full)
                if (auto held = full_lines.admit(state.clock->now()))
                    log::warn(kLogTarget, "MCP: {} sessions open; further clients wait until one ends{}",
                              state.max_sessions, log::held_note(*held));
            full = true;
            core::sleep_for(stop, state.poll_interval);
            continue;
        }
        full = false;
        auto accepted = state.listener.accept(state.poll_interval);
        if (!accepted) {
            if (auto held = failed_lines.admit(state.clock->now()))
                log::warn(kLogTarget, "MCP: incoming connection failed: {}{}", accepted.error().text(),
                          log::held_note(*held));
            core::sleep_for(stop, state.poll_interval);
            continue;
        }
        if (!*accepted) continue;
        auto stream = std::move(**accepted);
        // Only this user's own processes may edit the show.
        const auto peer = stream.peer_uid();
        if (!peer || *peer != platform::current_uid()) {
            if (auto held = refused_lines.admit(state.clock->now()))
                log::warn(kLogTarget, "MCP: refused a client of another user (uid {}){}",
                          peer ? std::to_string(*peer) : peer.error().text(), log::held_note(*held));
            continue;
        }
        state.sessions->start(std::move(stream), state.tools, state.mode, *state.clock);
    }
    state.listener = {};  // removes the socket
    log::info(kLogTarget, "MCP server stopped");
}

}  // namespace

McpServer::McpServer(McpServerOptions options)
    : options_(std::move(options)), sessions_(std::make_shared<Sessions>()) {}

McpServer::~McpServer() { stop(); }

bool McpServer::listening() const {
    std::lock_guard lock(mutex_);
    return listener_.joinable();
}

std::size_t McpServer::open_sessions() const { return sessions_->open(); }

void McpServer::stop_listener() {
    listener_.request_stop();
    listener_.join();
    listener_ = {};
}

void McpServer::set_mode(McpMode mode) {
    std::lock_guard lock(mutex_);
    mode_->exchange(mode);
    const auto report = [this](const std::string& cause) {
        if (options_.report_fault) options_.report_fault(cause);
    };
    if (mode == McpMode::Disabled) {
        stop_listener();
        report("");
        return;
    }
    if (listener_.joinable()) return;  // the running listener serves the new mode

    const auto fail = [&report](std::string cause) {
        log::error(kLogTarget, "MCP: {}", cause);
        report(cause);
    };
    std::filesystem::path dir = options_.socket_dir;
    if (dir.empty()) {
        auto prepared = platform::prepare_local_socket_dir();
        if (!prepared) return fail("could not build socket name: " + prepared.error());
        dir = *prepared;
    }
    auto path = platform::checked_socket_path(dir / platform::kMcpSocketName);
    if (!path) return fail("could not build socket name: " + path.error());
    auto listener = platform::listen_local(*path, kBacklog);
    if (!listener) return fail("could not start listener: " + listener.error().text());
    ListenerState state{std::move(*listener),   sessions_,           options_.tools, mode_, options_.max_sessions,
                        options_.poll_interval, options_.idle_limit, options_.clock};
    try {
        listener_ = core::Worker("mcp-server", [state = std::move(state)](std::stop_token stop) mutable {
            listen_loop(std::move(stop), std::move(state));
        });
    } catch (const std::system_error& e) {
        return fail(std::string("could not spawn server thread: ") + e.what());
    }
    report("");
}

void McpServer::stop() {
    std::lock_guard lock(mutex_);
    stop_listener();
    sessions_->shut_down_all();
}

}  // namespace nv::mcp
