#include "relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "platform/netlink_watch.h"

namespace nv::bridge {
namespace {

constexpr std::size_t kBufferSize = 8192;
// A line longer than this goes out in pieces rather than growing the buffer without end.
constexpr std::size_t kMaxPending = 1 << 20;

bool write_fd(int fd, std::string_view data, int& err) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Standard input into the socket until either ends, or `wake` becomes readable. Ends silently.
void input_relay(int in_fd, int socket_fd, int wake_fd) {
    if (in_fd < 0) return;  // no standard input: the end of input
    char buffer[kBufferSize];
    for (;;) {
        pollfd fds[2] = {{in_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLNVAL) return;  // no standard input: the end of input
        const ssize_t n = ::read(in_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;  // end of input, EBADF included
        std::string_view rest(buffer, static_cast<std::size_t>(n));
        while (!rest.empty()) {
            const ssize_t sent = ::send(socket_fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
}

// The socket into standard output: complete lines go out at once, a partial line waits.
std::expected<void, std::string> output_relay(int socket_fd, int out_fd) {
    char buffer[kBufferSize];
    std::string pending;
    int err = 0;
    for (;;) {
        const ssize_t n = ::recv(socket_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != ECONNRESET) return std::unexpected(platform::os_error_text(errno));
        if (n <= 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        const auto last_lf = chunk.rfind('\n');
        if (last_lf == std::string_view::npos) {
            pending.append(chunk);
            if (pending.size() < kMaxPending) continue;
            if (!write_fd(out_fd, pending, err)) return std::unexpected(platform::os_error_text(err));
            pending.clear();
            continue;
        }
        const auto lines = chunk.substr(0, last_lf + 1);
        bool ok;
        if (pending.empty()) {
            ok = write_fd(out_fd, lines, err);
        } else {
            pending.append(lines);
            ok = write_fd(out_fd, pending, err);
            pending.clear();
        }
        if (!ok) return std::unexpected(platform::os_error_text(err));
        pending.assign(chunk.substr(last_lf + 1));
    }
    // The server closed the connection: what is left of a last line still goes out.
    if (!pending.empty() && !write_fd(out_fd, pending, err)) return std::unexpected(platform::os_error_text(err));
    return {};
}

}  // namespace

std::expected<void, std::string> relay(int socket_fd, int in_fd, int out_fd) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return std::unexpected(platform::os_error_text(errno));
    std::expected<void, std::string> result;
    {
        std::jthread input([&] { input_relay(in_fd, socket_fd, wake[0]); });
        result = output_relay(socket_fd, out_fd);
        // Ends the input relay whether it waits for standard input or for room in the socket.
        const char byte = 0;
        (void)!::write(wake[1], &byte, 1);
        ::shutdown(socket_fd, SHUT_RDWR);
    }
    ::close(wake[0]);
    ::close(wake[1]);
    return result;
}

}  // namespace nv::bridge
