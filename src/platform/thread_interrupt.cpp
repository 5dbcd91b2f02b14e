#include "platform/thread_interrupt.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace nv::platform {
namespace {

// glibc keeps the first real-time signals for itself (SIGRTMIN is past them).
int interrupt_signal() { return SIGRTMIN + 4; }

std::atomic<InterruptHandler> g_handler{nullptr};

extern "C" void on_interrupt(int) {
    const int saved = errno;
    if (InterruptHandler handler = g_handler.load()) handler();
    errno = saved;
}

}  // namespace

void install_interrupt_handler(InterruptHandler handler) {
    static std::once_flag once;
    g_handler.store(handler);
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        // A system call the thread was in goes on after the handler.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(interrupt_signal(), &action, nullptr);
    });
}

pthread_t interruptible_thread() {
    thread_local const bool unblocked = [] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, interrupt_signal());
        return ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr) == 0;
    }();
    (void)unblocked;
    return ::pthread_self();
}

void interrupt(pthread_t thread) { ::pthread_kill(thread, interrupt_signal()); }

}  // namespace nv::platform
