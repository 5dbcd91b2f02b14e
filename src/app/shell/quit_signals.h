#pragma once
// SIGTERM and SIGINT seen from a Qt event loop: the quit signals' pipe is watched there, so that
// every window the program shows, the start-up's fault window too, ends on them.
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace nv::shell {

// Calls `quit` from the running loop each time a quit signal came through the pipe `read_fd`
// (platform::install_quit_signals), logging "Quit signal received". Nothing is watched for a
// negative descriptor. The watch ends with the returned object, which must go before the pipe.
std::unique_ptr<QSocketNotifier> watch_quit_signals(int read_fd, std::function<void()> quit);

}  // namespace nv::shell
