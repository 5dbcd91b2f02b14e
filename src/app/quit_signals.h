#pragma once
// SIGTERM and SIGINT end the program like closing the main window: the handler only writes a byte
// to a pipe that the UI loop watches, so the quit and the saves run on the UI thread.
#include <expected>
#include <string>

namespace nv::app {

// Installs the handlers (and ignores SIGPIPE); returns the pipe's read end (non-blocking,
// close-on-exec). A signal that arrives before the loop watches the pipe waits there.
std::expected<int, std::string> install_quit_signals();

// Empties the pipe; true when a quit signal had arrived.
bool take_quit_signal(int read_fd);

}  // namespace nv::app
