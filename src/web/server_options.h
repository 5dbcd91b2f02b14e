#pragma once
// What a web server is given besides its port: where its certificate comes from, the keepalive
// period and the limits that keep one browser (or a hostile client) from holding the server.
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "web/cert.h"

namespace nv::web {

struct WebServerOptions {
    std::function<std::optional<CertificatePaths>()> certificate = [] { return ensure_tls_certificate(); };
    std::chrono::steady_clock::duration ping_period = std::chrono::seconds(25);
    std::chrono::steady_clock::duration handshake_timeout = std::chrono::seconds(10);
    // Per request head, and idle between keep-alive requests.
    std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(30);
    std::chrono::steady_clock::duration http2_idle = std::chrono::seconds(30);
    // A frame that a browser does not take within this time ends its session.
    std::chrono::steady_clock::duration write_timeout = std::chrono::seconds(10);
    std::size_t max_connections = 256;
    std::size_t max_request_body = 64 * 1024;
    std::size_t max_ws_message = 64 * 1024;
    double inbound_per_second = 10;
    double inbound_burst = 20;
    // Where a browser's chat goes on the LAN.
    boost::asio::ip::udp::endpoint chat_group{boost::asio::ip::make_address_v4("239.0.0.1"), 3650};
};

}  // namespace nv::web
