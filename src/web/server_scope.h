#pragma once
// The resources one running web server shares with its connections and sessions, and the list of
// open connections that the stop closes. Used only on the network runtime's thread.
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "async/service_args.h"
#include "core/channel.h"
#include "msg/yrp_event.h"
#include "web/broadcast.h"
#include "web/server_options.h"
#include "web/tls_config.h"

namespace nv::web {

struct ServerScope {
    WebServerOptions options;
    TlsContext tls;
    std::shared_ptr<EventBroadcast> broadcast = std::make_shared<EventBroadcast>(128);
    async::SharedByte mode;
    std::shared_ptr<boost::asio::ip::udp::socket> chat_socket;  // null when it could not be bound
    core::Sender<msg::YrpEvent> yrp_events;
    bool stopping = false;

    // Registers an open connection; `close` ends it at once (a session says goodbye first).
    std::uint64_t add(std::function<void()> close) {
        if (stopping) close();
        closers_[next_id_] = std::move(close);
        return next_id_++;
    }
    void remove(std::uint64_t id) { closers_.erase(id); }
    std::size_t open_connections() const { return closers_.size(); }

    // Ends every connection and session of this server.
    void stop() {
        stopping = true;
        broadcast->close();
        auto closers = std::move(closers_);
        closers_.clear();
        for (auto& [id, close] : closers) close();
    }

    std::chrono::steady_clock::time_point last_limit_warning{};

private:
    std::map<std::uint64_t, std::function<void()>> closers_;
    std::uint64_t next_id_ = 1;
};

// Keeps a connection in its server's list while it lives.
class ConnectionEntry {
public:
    ConnectionEntry(std::shared_ptr<ServerScope> scope, std::function<void()> close)
        : scope_(std::move(scope)), id_(scope_->add(std::move(close))) {}
    ConnectionEntry(const ConnectionEntry&) = delete;
    ConnectionEntry& operator=(const ConnectionEntry&) = delete;
    ~ConnectionEntry() { scope_->remove(id_); }
    // Swaps the closer (the connection became a session).
    void replace(std::function<void()> close) {
        scope_->remove(id_);
        id_ = scope_->add(std::move(close));
    }

private:
    std::shared_ptr<ServerScope> scope_;
    std::uint64_t id_;
};

}  // namespace nv::web
