#pragma once
// TCP listening and accepting with every descriptor close-on-exec and non-blocking from the start.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <expected>

namespace nv::platform {

using boost::asio::ip::tcp;

// An IPv4 listener on 0.0.0.0:`port` with SO_REUSEADDR (rebinding over TIME_WAIT only; a port
// held by a live listener still fails) and the given backlog.
std::expected<tcp::acceptor, boost::system::error_code> listen_tcp_v4(boost::asio::any_io_executor ex,
                                                                      std::uint16_t port, int backlog);

// Waits until a connection is waiting and takes it; the error of a failed accept otherwise.
boost::asio::awaitable<std::expected<tcp::socket, boost::system::error_code>> accept_tcp(tcp::acceptor& acceptor);

}  // namespace nv::platform
