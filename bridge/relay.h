#pragma once
// The bridge's two directions over one connected socket: standard input into the socket on a
// thread of its own, the socket into standard output (line-buffered) on the caller's thread.
#include <expected>
#include <string>

namespace nv::bridge {

// Relays until the server closes the connection (success) or standard output or the socket
// fails (the error's text). A negative in_fd or out_fd is a missing stream; closes none of them.
std::expected<void, std::string> relay(int socket_fd, int in_fd, int out_fd);

}  // namespace nv::bridge
