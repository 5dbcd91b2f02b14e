#pragma once
// Signal handling: the quit signals' self-pipe and the fatal-signal hook. Handlers given here
// must stick to async-signal-safe calls.
#include <expected>
#include <string>
#include <string_view>

namespace nv::platform {

// Ignores SIGPIPE and makes SIGTERM and SIGINT write a byte to a pipe; returns the pipe's read
// end (non-blocking, close-on-exec). A signal that arrives before anyone watches the pipe
// waits there.
std::expected<int, std::string> install_quit_signals();

// Empties the pipe; true when a quit signal had arrived.
bool take_quit_signal(int read_fd);

// Called for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on a stack of its own, with those
// signals blocked. `bad_access` is set when the kernel raised the signal for a bad access at
// `address` (which may be null) rather than it being sent. When it returns, the signal goes on to the action installed
// before (an ignored one becomes the default) and is raised again.
using FatalSignalHandler = void (*)(int signal, std::string_view name, bool bad_access, const void* address);
void install_fatal_signal_handler(FatalSignalHandler handler);

// Puts back SIGABRT's action from before install_fatal_signal_handler (an ignored one becomes
// the default), so that an abort after a recorded fault is not recorded twice.
void restore_abort_action();

}  // namespace nv::platform
