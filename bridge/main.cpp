// nembra_mcp_bridge: an AI client starts it as its stdio MCP server; it connects to the running
// program's MCP socket and relays bytes both ways, unchanged. Exit status 0 when the server
// closed the connection, 1 after any failure (with one report on standard error).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/local_socket.h"
#include "platform/netlink_watch.h"
#include "relay.h"

namespace {

constexpr const char* kHint = "Is Nembra Viewer running with the MCP server enabled (Settings -> Web -> MCP Server)?";

int report(const std::string& text) {
    std::fprintf(stderr, "nembra-mcp-bridge: %s\n%s\n", text.c_str(), kHint);
    return 1;
}

// The first place that holds a socket, in the program's order; a missing socket otherwise.
std::expected<nv::platform::LocalStream, std::string> connect_to_program() {
    for (const auto& dir : nv::platform::local_socket_dirs()) {
        const auto path = dir / nv::platform::kMcpSocketName;
        if (!nv::platform::socket_file_exists(path)) continue;
        auto checked = nv::platform::checked_socket_path(path);
        if (!checked) return std::unexpected(checked.error());
        auto stream = nv::platform::connect_local_own(*checked);
        if (!stream) return std::unexpected(stream.error().text());
        return std::move(*stream);
    }
    return std::unexpected(nv::platform::os_error_text(ENOENT));
}

// A standard stream the process was started without gets /dev/null as a placeholder, so that the
// socket can never take its number; the stream itself still counts as missing.
bool standard_stream_present(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return true;
    (void)::open("/dev/null", O_RDWR | O_CLOEXEC);  // the lowest free number: fd
    return false;
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    const int in_fd = standard_stream_present(STDIN_FILENO) ? STDIN_FILENO : -1;
    const int out_fd = standard_stream_present(STDOUT_FILENO) ? STDOUT_FILENO : -1;
    (void)standard_stream_present(STDERR_FILENO);
    auto stream = connect_to_program();
    if (!stream) return report(stream.error());
    auto relayed = nv::bridge::relay(stream->fd(), in_fd, out_fd);
    if (!relayed) return report(relayed.error());
    return 0;
}
