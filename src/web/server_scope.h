#pragma once
// The resources one running web server shares with its connections and sessions, and the list of
// open connections that the stop closes. Used only on the network runtime's thread.
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "async/service_args.h"
#include "core/channel.h"
#include "msg/yrp_event.h"
#include "web/broadcast.h"
#include "web/connection_slots.h"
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

    ConnectionSlots connections;

    // Ends every connection and session of this server.
    void stop() {
        stopping = true;
        broadcast->close();
        connections.close_all();
    }

    std::chrono::steady_clock::time_point last_limit_warning{};
};

// Keeps a connection in its server's list while it lives.
class ConnectionEntry {
public:
    // `close` ends the connection at once (a session says goodbye first when the server stops).
    ConnectionEntry(std::shared_ptr<ServerScope> scope, std::string address, std::function<void()> close)
        : scope_(std::move(scope)),
          id_(scope_->connections.add(std::move(address), close, std::chrono::steady_clock::now())) {
        if (scope_->stopping) close();
    }
    ConnectionEntry(const ConnectionEntry&) = delete;
    ConnectionEntry& operator=(const ConnectionEntry&) = delete;
    ~ConnectionEntry() { scope_->connections.remove(id_); }
    void set_state(SlotState state) { scope_->connections.set_state(id_, state, std::chrono::steady_clock::now()); }
    // The connection became a session.
    void become_session(std::function<void()> close) {
        scope_->connections.set_closer(id_, std::move(close));
        set_state(SlotState::Session);
    }

private:
    std::shared_ptr<ServerScope> scope_;
    std::uint64_t id_;
};

}  // namespace nv::web
