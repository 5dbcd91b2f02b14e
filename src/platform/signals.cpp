#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nv::platform {
namespace {

int g_quit_write_fd = -1;

extern "C" void on_quit_signal(int) {
    const int saved = errno;
    const char byte = 'q';
    // Non-blocking: a full pipe already holds a pending quit.
    (void)!::write(g_quit_write_fd, &byte, 1);
    errno = saved;
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
FatalSignalHandler g_fatal_handler = nullptr;
struct sigaction g_previous[NSIG];

// Room to run the handler after a stack overflow on the installing thread.
alignas(16) char g_alt_stack[64 * 1024];

std::string_view signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
    }
    return "signal";
}

void restore_previous(int sig) {
    // An ignored fatal signal would loop, so it becomes the default.
    struct sigaction action = g_previous[sig];
    if (action.sa_handler == SIG_IGN) action.sa_handler = SIG_DFL;
    ::sigaction(sig, &action, nullptr);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    // si_code > 0: raised by the kernel for a bad access, not sent.
    const bool bad_access = info && info->si_code > 0;
    if (g_fatal_handler) g_fatal_handler(sig, signal_name(sig), bad_access, bad_access ? info->si_addr : nullptr);
    restore_previous(sig);
    ::raise(sig);
}

}  // namespace

std::expected<int, std::string> install_quit_signals() {
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(std::string(std::strerror(errno)));
    g_quit_write_fd = fds[1];
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT}) {
        if (::sigaction(sig, &action, nullptr) != 0) return std::unexpected(std::string(std::strerror(errno)));
    }
    // A launcher may start us with them blocked; one sent before this point is delivered now, to
    // the handler. Threads started later inherit the mask.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    if (const int err = ::pthread_sigmask(SIG_UNBLOCK, &quit, nullptr); err != 0)
        return std::unexpected(std::string(std::strerror(err)));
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

void install_fatal_signal_handler(FatalSignalHandler handler) {
    g_fatal_handler = handler;

    stack_t stack{};
    stack.ss_sp = g_alt_stack;
    stack.ss_size = sizeof(g_alt_stack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) sigaddset(&action.sa_mask, sig);  // a fault inside the hook ends the process
    for (int sig : kFatalSignals) ::sigaction(sig, &action, &g_previous[sig]);
}

void restore_abort_action() { restore_previous(SIGABRT); }

}  // namespace nv::platform
