#include "app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nv::app {
namespace {

int g_write_fd = -1;

extern "C" void on_quit_signal(int) {
    const int saved = errno;
    const char byte = 'q';
    // Non-blocking: a full pipe already holds a pending quit.
    (void)!::write(g_write_fd, &byte, 1);
    errno = saved;
}

}  // namespace

std::expected<int, std::string> install_quit_signals() {
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(std::string(std::strerror(errno)));
    g_write_fd = fds[1];
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT}) {
        if (::sigaction(sig, &action, nullptr) != 0) return std::unexpected(std::string(std::strerror(errno)));
    }
    return fds[0];
}

bool take_quit_signal(int read_fd) {
    bool any = false;
    char buffer[64];
    for (;;) {
        const auto n = ::read(read_fd, buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return any;
    }
}

}  // namespace nv::app
