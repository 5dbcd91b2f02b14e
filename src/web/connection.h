#pragma once
// One accepted TCP connection: the TLS handshake, then HTTP/1.1 (with the WebSocket upgrade) or,
// when the client opens with the HTTP/2 preface, HTTP/2.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <memory>
#include <string>

#include "web/server_scope.h"

namespace nv::web {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Takes an accepted connection into the server's list and serves it; false when every place is
// held by connections that may not give theirs up (the socket is closed then).
bool start_web_connection(const std::shared_ptr<ServerScope>& scope, boost::asio::ip::tcp::socket socket);

// After the 101 answer the connection is this session until it ends.
boost::asio::awaitable<void> run_websocket_session(std::shared_ptr<ServerScope> scope, TlsStream stream,
                                                   HttpRequest request, EventBroadcast::Receiver events,
                                                   std::string peer, ConnectionEntry& entry);

boost::asio::awaitable<void> serve_http2(std::shared_ptr<ServerScope> scope, TlsStream& stream,
                                         boost::beast::flat_buffer& buffer, const std::string& peer,
                                         ConnectionEntry& entry);

}  // namespace nv::web
