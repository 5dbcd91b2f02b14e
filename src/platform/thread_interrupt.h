#pragma once
// Interrupting a chosen thread wherever it is, from any thread: a real-time signal sent to that
// thread runs the process's one interrupt handler there, as a signal handler (async-signal-safe
// work only). For what must happen on the thread itself while it may be busy in code that looks
// at nothing, the way a console program stops its interpreter on Ctrl-C.
#include <pthread.h>

namespace nv::platform {

using InterruptHandler = void (*)();

// Installs `handler` for the interrupt signal (once for the process; every caller passes the
// same handler).
void install_interrupt_handler(InterruptHandler handler);

// The calling thread, for interrupt(); the signal is unblocked on it, whatever mask it inherited.
pthread_t interruptible_thread();

// Runs the handler on `thread` before that thread goes on with its own work, at whatever point
// it has reached. The thread must be alive when this is called.
void interrupt(pthread_t thread);

}  // namespace nv::platform
